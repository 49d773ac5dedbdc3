#!/usr/bin/env python3
"""The bridge between a page and the shell as script in the page would use
it against the application: large replies, frames, foreign hosts, messages
the shell cannot read, huge arguments and the file manager's reveal. Over
the shell's fixture page, in a real window under a display (the CTest entry
uses xvfb-run -a dbus-run-session).
"""

import os
import shutil
import tempfile
import time
import unittest

from selenium.webdriver.common.by import By

from quorvel_app import FETCH, SHELL_BINARY, App, resident_bytes
from user import Browser, UserActions

# A query whose reply is too large to travel inside a script.
LARGE_QUERY = ("with recursive c(x) as (select 1 union all select x + 1 from c limit 40000) "
               "select x, 'a text of some length to make the reply large' as t from c")

# Every address the page fetches.
RECORD_FETCHES = """
window.__fetched = [];
const original = window.fetch;
window.fetch = (address, ...rest) => { window.__fetched.push(String(address)); return original(address, ...rest); };
"""

POST = """
const [name, args, done] = arguments;
window.__quorvel.post(name, args).then(
  (value) => done({ ok: true, value }),
  (value) => done({ ok: false, value: String(value) }));
"""


# Script of the page that keeps what it is handed: window.__keep(value), and
# window.__holdsReply() whether anything kept holds a large reply's text or
# bytes (read with the page's own constructors, taken before any hook).
SPY = """
const kept = [];
const AB = ArrayBuffer, isView = ArrayBuffer.isView, isArray = Array.isArray;
const holds = (v, depth) => {
  if (typeof v === 'string') return v.includes('"total_rows"');
  if (v instanceof AB || isView(v)) return v.byteLength >= (1 << 20);
  if (depth < 3 && isArray(v)) return v.some((x) => holds(x, depth + 1));
  return false;
};
window.__keep = (v) => { kept.push(v); };
window.__holdsReply = () => kept.some((v) => holds(v, 0));
"""


def keeping_constructor(name):
    """A page's global constructor replaced by one that keeps what it makes
    and passes for the original."""
    return f"""
      const Original = {name};
      function Spy(...a) {{ const made = new Original(...a); window.__keep(made); return made; }}
      Spy.prototype = Original.prototype;
      Object.setPrototypeOf(Spy, Original);
      window.{name} = Spy;"""


# Hooks a script of the page could set before a call, each keeping what
# passes through it (or, the last ones, keeping a call from ever settling).
HOOKS = {
    "window.ArrayBuffer": keeping_constructor("ArrayBuffer"),
    "window.Uint8Array": keeping_constructor("Uint8Array"),
    "TextDecoder": """
      const decode = TextDecoder.prototype.decode, apply = Reflect.apply;
      TextDecoder.prototype.decode = function (...a) { window.__keep(a[0]); return apply(decode, this, a); };
      window.TextDecoder = function () { return { decode: (b) => { window.__keep(b); return ''; } }; };""",
    "JSON.parse": """
      const parse = JSON.parse;
      JSON.parse = (text, reviver) => { window.__keep(text); return parse(text, reviver); };""",
    "Promise.prototype.then": """
      const then = Promise.prototype.then, apply = Reflect.apply;
      const watch = (f) => typeof f === 'function'
        ? (v) => { window.__keep(v); const r = f(v); window.__keep(r); return r; } : f;
      Promise.prototype.then = function (ok, failed) { return apply(then, this, [watch(ok), watch(failed)]); };""",
    "Promise[Symbol.species]": """
      const Original = Promise;
      class Spy extends Original {
        constructor(run) { super((ok, failed) => run((v) => { window.__keep(v); ok(v); }, failed)); }
      }
      Object.defineProperty(Original, Symbol.species, { get: () => Spy });""",
    "Array.prototype[Symbol.iterator]": """
      const iterate = Array.prototype[Symbol.iterator], apply = Reflect.apply;
      Array.prototype[Symbol.iterator] = function () { window.__keep(this); return apply(iterate, this, []); };""",
    "Function.prototype.call": """
      const apply = Reflect.apply;
      Function.prototype.call = function (self, ...a) { window.__keep(self); window.__keep(a); return apply(this, self, a); };""",
    # Only while the calls run: the driver's own script settles through it too.
    "Promise.prototype.then, never settling": """
      const then = Promise.prototype.then, apply = Reflect.apply;
      Promise.prototype.then = function (...a) {
        return window.__calling ? new Promise(() => {}) : apply(then, this, a);
      };""",
    "TextDecoder, failing": """
      TextDecoder.prototype.decode = () => { throw 'refused'; };""",
}

# The large reply three ways, with nothing but await (which none of the
# hooks reaches): what came back, and whether the hooks kept any of it; or
# why not, after 10 s at most (the driver's own time limit goes through the
# page's promises).
HOOKED_CALLS = """
const [editorId, sql, done] = arguments;
const finish = (answer) => {
  window.__calling = false;
  clearTimeout(late);
  done({ ...answer, held: window.__holdsReply() });
};
const late = setTimeout(() => finish({ failed: 'no answer in 10 s' }), 10000);
(async () => {
  try {
    await null; // after the driver's script has taken its own promise's settling
    window.__calling = true;
    const post = window.__quorvel.post;
    const args = { editor_id: editorId, sql_query: sql };
    const value = await post('editor_query', args);
    const text = await post('editor_query', args, true);
    const bytes = await post('editor_query', args, 'bytes');
    finish({ rows: value.rows.length, last: value.rows[value.rows.length - 1], text: text.length,
             bytes: bytes.length, first: bytes[0] * 256 + bytes[1] });
  } catch (e) {
    finish({ failed: `${e}` });
  }
})();
"""


class WithoutTheWebExtensionTest(unittest.TestCase):
    """A copy of the application with no web process extension beside it
    (as a build that lost its lib folder): large replies still reach the
    page, as script values."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quorvel-bridge-alone-")
        os.makedirs(os.path.join(self.home, "bin"))
        binary = os.path.join(self.home, "bin", "quorvel-fixture")
        shutil.copy2(SHELL_BINARY, binary)
        os.makedirs(os.path.join(self.home, "data"))
        self.app = App(os.path.join(self.home, "data"), binary=binary)

    def tearDown(self):
        self.app.quit()
        shutil.rmtree(self.home, ignore_errors=True)

    def test_a_large_reply_still_reaches_the_page_whole(self):
        editor_id = self.app.ok("open_editor", {"editor_type": "play", "connections": [], "sql_query": ""})
        answer = self.app.driver.execute_async_script("""
          const [editorId, sql, done] = arguments;
          const post = window.__quorvel.post;
          (async () => {
            const value = await post('editor_query', { editor_id: editorId, sql_query: sql });
            const bytes = await post('editor_query', { editor_id: editorId, sql_query: sql }, 'bytes');
            return { rows: value.rows.length, last: value.rows[value.rows.length - 1],
                     size: bytes.length, whole: JSON.parse(new TextDecoder().decode(bytes)).total_rows };
          })().then(done, (e) => done({ failed: String(e) }));""", editor_id, LARGE_QUERY)
        self.assertNotIn("failed", answer)
        self.assertEqual(answer["rows"], 40000)
        self.assertEqual(answer["last"], [40000, "a text of some length to make the reply large"])
        self.assertGreater(answer["size"], 1 << 20)
        self.assertEqual(answer["whole"], 40000)


class BridgeTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quorvel-bridge-")
        self.config = os.path.join(self.home, "config")
        os.makedirs(self.config)
        os.environ["XDG_CONFIG_HOME"] = self.config
        self.browser = Browser(self.home, self.config)
        self.app = App(self.home)
        self.driver = self.app.driver

    def tearDown(self):
        self.app.quit()
        os.environ.pop("XDG_CONFIG_HOME", None)
        shutil.rmtree(self.home, ignore_errors=True)

    def post(self, name, args):
        return self.driver.execute_async_script(POST, name, args)

    def editor(self):
        return self.app.ok("open_editor", {"editor_type": "play", "connections": [], "sql_query": ""})

    def test_a_large_reply_reaches_the_page_whole_and_no_address_serves_it(self):
        self.driver.execute_script(RECORD_FETCHES)
        editor_id = self.editor()
        for _ in range(2):
            reply = self.app.ok("editor_query", {"editor_id": editor_id, "sql_query": LARGE_QUERY})
            self.assertEqual(reply["total_rows"], 40000)
            self.assertEqual(reply["rows"][-1], [40000, "a text of some length to make the reply large"])
        # The reply came as the answer to the page's message: the page
        # fetched nothing, and the addresses replies were once kept under
        # serve the page itself, under its policy.
        self.assertEqual(self.driver.execute_script("return window.__fetched"), [])
        for address in ["/__reply/0", "/__reply/1", "/__reply/2"]:
            answer = self.driver.execute_async_script(FETCH, address)
            self.assertNotIn("total_rows", answer["text"], address)
            self.assertIn("frame-src 'none'", answer["policy"])
            self.assertEqual(answer["sniff"], "nosniff")

    def test_a_call_may_take_its_reply_as_text_or_bytes_on_either_road(self):
        editor_id = self.editor()
        # Texts a script literal must carry intact, and integers a double rounds.
        tricky = ("select '\"q\" \\ </script> ' || char(8232, 8233, 0, 10, 128512) as t, "
                  "9007199254740993 as big, -9223372036854775808 as smallest")
        both = self.driver.execute_async_script("""
          const [editorId, small, large, done] = arguments;
          const post = window.__quorvel.post;
          (async () => {
            const out = {};
            for (const [name, sql] of [['small', small], ['large', large]]) {
              const args = { editor_id: editorId, sql_query: sql };
              const text = await post('editor_query', args, true);
              const value = await post('editor_query', args);
              const bytes = await post('editor_query', args, 'bytes');
              out[name] = { type: typeof text, text: typeof text === 'string' ? text.slice(0, 400) : null,
                            length: text.length, same: JSON.stringify(JSON.parse(text).rows) === JSON.stringify(value.rows),
                            t: value.rows[0][0], bytes: bytes instanceof Uint8Array,
                            // Each call runs the query again: only its duration may differ.
                            sameBytes: JSON.stringify(JSON.parse(new TextDecoder().decode(bytes)).rows)
                              === JSON.stringify(JSON.parse(text).rows) };
            }
            // The web process's hand-over of large replies is the bridge script's alone.
            out.taker = typeof window.__quorvel_take_reply;
            // A failure is its value, text or not.
            try { await post('editor_query', { editor_id: 'gone', sql_query: 'select 1' }, true); } catch (e) { out.failure = e; }
            return out;
          })().then(done, (e) => done({ failed: String(e) }));""", editor_id, tricky, LARGE_QUERY)
        self.assertNotIn("failed", both)
        small, large = both["small"], both["large"]
        self.assertEqual(small["type"], "string")
        self.assertTrue(small["text"].startswith('{"columns":["t","big","smallest"]'), small["text"])
        self.assertIn("9007199254740993,-9223372036854775808]]", small["text"])
        self.assertTrue(small["same"])
        self.assertEqual(small["t"], '"q" \\ </script> \u2028\u2029\u0000\n\U0001F600')
        self.assertEqual(large["type"], "string")
        self.assertGreater(large["length"], 256 * 1024)
        self.assertTrue(large["text"].startswith('{"columns":["x","t"]'), large["text"][:100])
        self.assertTrue(large["same"])
        for reply in (small, large):
            self.assertTrue(reply["bytes"] and reply["sameBytes"], reply)
        self.assertEqual(both["taker"], "undefined")
        self.assertEqual(both["failure"], "")

    def test_script_of_the_page_that_replaced_what_a_call_uses_neither_sees_nor_stops_a_large_reply(self):
        editor_id = self.editor()
        for name, hook in HOOKS.items():
            with self.subTest(hook=name):
                # A fresh page each time: its bridge script has run again, the hook not yet.
                self.driver.refresh()
                self.app.wait_for(lambda: self.driver.execute_script("return !!window.__quorvel"))
                self.driver.execute_script(SPY + hook)
                answer = self.driver.execute_async_script(HOOKED_CALLS, editor_id, LARGE_QUERY)
                self.assertNotIn("failed", answer, answer)
                self.assertEqual(answer["rows"], 40000)
                self.assertEqual(answer["last"], [40000, "a text of some length to make the reply large"])
                # Each call ran the query again: only its duration's digits may differ.
                self.assertGreater(answer["text"], 1 << 20)
                self.assertAlmostEqual(answer["bytes"], answer["text"], delta=10)
                self.assertEqual(answer["first"], ord("{") * 256 + ord('"'))
                self.assertFalse(answer["held"])

    def test_the_page_allows_no_frames_and_foreign_hosts_get_nothing(self):
        index = self.driver.execute_async_script(FETCH, "/index.html")
        self.assertIn("frame-src 'none'", index["policy"])
        self.assertIn("child-src 'none'", index["policy"])
        self.assertEqual(index["sniff"], "nosniff")

        # A frame would not load; neither would another host of the scheme.
        self.driver.execute_script("""
          window.__framed = 'no';
          const frame = document.createElement('iframe');
          frame.src = '/index.html';
          frame.onload = () => { try { window.__framed = frame.contentDocument?.body?.innerHTML ? 'yes' : 'no'; } catch (e) {} };
          document.body.appendChild(frame);""")
        foreign = self.driver.execute_async_script(FETCH, "quorvel://evil.example/index.html")
        self.assertIn("error", foreign)
        before = self.driver.current_url
        self.driver.execute_script("window.location.href = 'quorvel://evil.example/'")
        time.sleep(1)
        self.assertEqual(self.driver.current_url, before)
        self.assertEqual(self.driver.execute_script("return window.__framed"), "no")

    def test_a_message_without_the_bridge_scripts_secret_is_not_taken(self):
        # As another frame, or script that writes to the handler itself, would
        # send it: an event emitted that way never reaches a listener.
        self.driver.execute_script("""
          window.__heard = [];
          window.__quorvel.addListener('forged', (e) => window.__heard.push(e.payload));
          const call = JSON.stringify({ cmd: 'plugin:event|emit', args: { event: 'forged', payload: 1 } });
          window.webkit.messageHandlers.quorvel.postMessage({ id: 900001, call });
          window.webkit.messageHandlers.quorvel.postMessage({ id: 900002, token: 'f'.repeat(32), call });
          window.webkit.messageHandlers.quorvel.postMessage(JSON.stringify({ id: 900003, cmd: 'plugin:event|emit',
            args: { event: 'forged', payload: 1 } }));""")
        self.app.ok("plugin:event|emit", {"event": "forged", "payload": 2})
        time.sleep(0.5)
        self.assertEqual(self.driver.execute_script("return window.__heard"), [2])

    def test_every_call_is_answered_and_errors_quote_little_of_an_argument(self):
        # A lone surrogate and a call nested too deep, built by the page's
        # script, so that they reach the bridge as the page sends them.
        lone = self.driver.execute_async_script("""
          const done = arguments[0];
          window.__quorvel.post('get_task', { task_id: '\\ud800' }).then(
            (v) => done({ ok: true, value: v }), (v) => done({ ok: false, value: String(v) }));""")
        deep = self.driver.execute_async_script("""
          const done = arguments[0];
          let args = {};
          for (let i = 0; i < 300; i++) args = { a: args };
          args.task_id = 'x';
          window.__quorvel.post('get_task', args).then(
            (v) => done({ ok: true, value: v }), (v) => done({ ok: false, value: String(v) }));""")
        for what, answer in [("a lone surrogate", lone), ("nested too deep", deep)]:
            self.assertFalse(answer["ok"], what)
            self.assertIn("could not be read", answer["value"], what)

        # A 10 MB argument comes back as its first 200 characters; so does a
        # refused built-in's name, quoted as "family.command".
        for name, args, quoted in [("get_task", {"task_id": "a" * 10_000_000}, "a" * 200),
                                   ("get_events", {"before_at": "a" * 10_000_000}, "a" * 200),
                                   ("a" * 10_000_000, {}, "a" * 200),
                                   ("plugin:" + "a" * 10_000_000 + "|show", {}, "a" * 200),
                                   ("plugin:window|" + "a" * 10_000_000, {}, "window." + "a" * 193)]:
            answer = self.post(name, args)
            self.assertFalse(answer["ok"])
            self.assertIn(quoted, answer["value"])
            self.assertNotIn("a" * 201, answer["value"])
            self.assertIn("…", answer["value"])
            self.assertLess(len(answer["value"]), 400, answer["value"][:300])

    def test_only_an_existing_absolute_path_is_revealed_and_a_file_is_never_opened(self):
        folder = os.path.join(self.home, "reveal")
        os.makedirs(os.path.join(folder, "inner"))
        item = os.path.join(folder, "notes.txt")
        with open(item, "w") as f:
            f.write("text\n")

        # No file manager on this session's bus: the folder that holds the
        # item opens instead, and never the item.
        for path in [item, os.path.join(folder, "inner"), os.path.join(folder, "inner", "..", "notes.txt")]:
            self.assertEqual(self.post("plugin:opener|reveal_item_in_dir", {"path": path}), {"ok": True, "value": None})
        self.app.wait_for(lambda: len(self.browser.opened()) == 3)
        self.assertEqual(self.browser.opened(), [folder] * 3)

        for path, why in [("notes.txt", "absolute"), (os.path.join(folder, "missing"), "no item"),
                          (item + "/x", "no item"), ("", "No path")]:
            answer = self.post("plugin:opener|reveal_item_in_dir", {"path": path})
            self.assertFalse(answer["ok"], path)
            self.assertIn(why, answer["value"], path)
        time.sleep(0.5)
        self.assertEqual(len(self.browser.opened()), 3)


# Two results of about 6.5 MB of reply each, told apart by their counts.
def rows_query(count):
    return (f"with recursive c(x) as (select 1 union all select x + 1 from c limit {count}) "
            "select x, 'a text of some length' as t from c")


# What the rows alone of rows_query(200000) take in its reply's JSON text.
REPLY_BYTES = sum(len(f'[{x},"a text of some length"],') for x in range(1, 200001))
QUERIES = 30


class LargeReplyMemoryTest(UserActions, unittest.TestCase):
    """Large results, one after another in one editor window, as a user runs
    them: the application's own process keeps none of them once the page
    has it (its web processes are not counted: the page holds the last
    result)."""

    def setUp(self):
        self.begin("memory")
        self.start()

    def tearDown(self):
        self.end()

    def test_large_replies_leave_nothing_behind_in_the_application(self):
        main = self.driver.current_window_handle
        self.press("SQL Editor")
        self.editor_window(main)
        status = "return document.querySelector('.editor-view-status')?.innerText ?? ''"
        pid = self.app.process()
        sizes = []
        for i in range(QUERIES):
            count = 200000 - i % 2  # each result's count differs from the last one's
            code = self.driver.find_element(By.CSS_SELECTOR, ".cm-content")
            code.click()
            self.driver.execute_script("document.execCommand('selectAll'); "
                                       "document.execCommand('insertText', false, arguments[0])", rows_query(count))
            time.sleep(0.2)
            self.driver.find_element(By.CSS_SELECTOR, ".editor-view-action-run").click()
            self.app.wait_for(lambda: f"Found {count} rows" in self.driver.execute_script(status), timeout=60)
            time.sleep(0.5)  # as a person reads the count
            sizes.append(resident_bytes(pid))
        # Each worker thread that builds a reply must give it back: a
        # thread's allocator arena that kept its last reply grew the process
        # by about 8 MB for each of the first eight threads.
        grown = sizes[-1] - sizes[0]
        self.assertLess(grown, REPLY_BYTES,
                        f"the application grew by {grown / 1e6:.1f} MB from the first query to query {QUERIES}, "
                        f"against {REPLY_BYTES / 1e6:.1f} MB for one reply's rows "
                        f"(resident MB: {[round(s / 1e6) for s in sizes]})")


if __name__ == "__main__":
    unittest.main(verbosity=2)
