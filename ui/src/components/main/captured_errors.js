// A screen's error box takes the failures that rise from its widgets (a
// refused reveal of a file, an address the shell would not open): the
// framework's error-capture hook hands their message to `show`, and they
// rise no further.
import { onErrorCaptured } from 'vue';
import { failureMessage } from './list_column.js';

export function useCapturedErrors(show) {
  onErrorCaptured((failure) => {
    show(failureMessage(failure));
    return false;
  });
}
