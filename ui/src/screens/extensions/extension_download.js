// The extension download of this window. The back end runs one download at a
// time, and its "download-progress" events say nothing of which download they
// belong to, so a window that started two would mix their progress in one
// bar. Hence one download per window, kept here rather than in a pane: the
// pane is built anew on every route change, and a pane built while the
// download runs must still know of it (to refuse a second one, or to show
// the bar of this one).
import { reactive } from 'vue';
import { AppStore } from '@/store/app_store.js';
import { AppUtil } from '@/store/app_util.js';

export const ExtensionDownload = reactive({
  // The extension whose download runs, or null while none runs.
  extension_id: null,
  // Its progress in per cent, a decimal.
  percent: 0,
});

// The outcome of the running download, for the panes that follow it.
let running = null;

const messageOf = (error) => (error instanceof Error ? error.message : String(error));

// Whether this window's download runs.
export function downloadRunning() {
  return ExtensionDownload.extension_id !== null;
}

// The outcome of the running download of this extension, or null when that
// is not the one that runs. See startDownload for what it answers.
export function followDownload(extensionId) {
  return running !== null && ExtensionDownload.extension_id === extensionId ? running : null;
}

// Downloads and installs the extension, unless a download runs already
// (then null). Answers a promise that never fails; it settles once the back
// end has answered and the catalogue has been read again, with
// { failure, full_at }: the failure's message or null, and the time
// (milliseconds) the progress first reached 100 per cent, or null.
//
// The catalogue is read again however the download ended: the back end
// unpacks and records the extension only after the last progress report,
// and a failed download may still have changed what is installed.
export function startDownload(extension) {
  if (downloadRunning()) return null;
  ExtensionDownload.extension_id = extension.extension_id;
  ExtensionDownload.percent = 0;
  let full_at = null;
  const progress = (percent) => {
    ExtensionDownload.percent = percent;
    if (percent >= 100 && full_at === null) full_at = AppUtil.now();
  };
  running = (async () => {
    let failure = null;
    try {
      await AppStore.downloadExtension(extension, progress);
    } catch (error) {
      failure = messageOf(error);
    }
    try {
      await AppStore.refreshExtensions(false);
    } catch (error) {
      failure = failure ?? messageOf(error);
    }
    ExtensionDownload.extension_id = null;
    running = null;
    return { failure, full_at };
  })();
  return running;
}
