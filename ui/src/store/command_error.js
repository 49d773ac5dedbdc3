// What a failed back-end command becomes in the page. The back end rejects
// with a text, the empty text or null; screens show `message` unchanged in
// their error box, so null reads "null" and the empty text stays empty.
export class CommandError extends Error {
  constructor(failure) {
    super(CommandError.textOf(failure));
    this.name = 'CommandError';
  }

  // A failure value as text. An Error (the bridge itself failing, say) gives
  // its own message rather than "Error: ..." decoration.
  static textOf(failure) {
    if (failure instanceof Error) return failure.message;
    if (typeof failure === 'string') return failure;
    if (failure === null) return 'null';
    try {
      return JSON.stringify(failure) ?? String(failure);
    } catch {
      return String(failure);
    }
  }
}
