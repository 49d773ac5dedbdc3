#!/usr/bin/env python3
"""The SQL editor's result table in the real windows: SQLite's 64-bit
integers shown with every digit, beyond 2^53 too, in a result of a few rows
and at the end of a result of a million rows, reached as a user reaches it
(a click in the table, then End); a text of fifty million characters shown
as its start and size, and the next query's rows after it. Driven through what a user sees; run
under a display (the CTest entry uses xvfb-run -a dbus-run-session);
screenshots go to the build folder's window-screenshots.
"""

import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from quorvel_app import capture_screen
from user import UserActions

FEW = ("select 9007199254740993 as big, -9223372036854775808 as smallest, "
       "9223372036854775807 as largest, -9007199254740993 as negative, 2.5e-7 as x "
       "union all select 1, 2, 3, 4, 5")
# The last row holds 9007199254740993 and -9223372036854775808 exactly.
MILLION = ("with recursive c(i) as (select 1 union all select i + 1 from c where i < 1000000) "
           "select i, 9007199254740993 - 1000000 + i as big, -9223372036854775808 + 1000000 - i as small from c")
# One text of 50,000,000 characters, as an outside service may send one.
LONG = "select replace(hex(zeroblob(25000000)), '0', 'x') as body, 7 as n"

# Each displayed row of the table as the texts of its cells, number first.
SHOWN_ROWS = """
return [...document.querySelectorAll('.ui-table-data-row')]
  .filter((r) => { const b = r.getBoundingClientRect(); return b.height > 0 && b.bottom > 0; })
  .map((r) => [...r.querySelectorAll('.ui-table-data-cell')].map((c) => c.innerText));
"""


class ResultTest(UserActions, unittest.TestCase):
    def setUp(self):
        self.begin("result")
        self.start()
        self.main = self.driver.current_window_handle
        self.press("SQL Editor")
        handle = self.app.wait_for(lambda: [h for h in self.driver.window_handles if h != self.main])[0]
        self.driver.switch_to.window(handle)
        self.app.wait_for(lambda: self.driver.find_elements(By.CSS_SELECTOR, ".editor-view.is-loaded .cm-content"))
        time.sleep(0.5)

    def tearDown(self):
        capture_screen(f"result-last-{self._testMethodName}")
        self.end()

    def run_sql(self, sql, found):
        """The SQL set as a paste sets it, then Run pressed."""
        code = self.driver.find_element(By.CSS_SELECTOR, ".cm-content")
        code.click()
        code.send_keys(Keys.CONTROL, "a")
        self.driver.execute_script("document.execCommand('insertText', false, arguments[0])", sql)
        time.sleep(0.3)
        self.driver.find_element(By.CSS_SELECTOR, ".editor-view-action-run").click()
        self.app.wait_for(lambda: found in self.driver.find_element(By.CSS_SELECTOR, ".editor-view-status").text,
                          timeout=120)
        return self.app.wait_for(lambda: self.driver.execute_script(SHOWN_ROWS))

    def test_a_few_rows_show_every_digit(self):
        rows = self.run_sql(FEW, "Found 2 rows")
        self.assertEqual(rows[0], ["1", "9007199254740993", "-9223372036854775808", "9223372036854775807",
                                   "-9007199254740993", "2.5e-7"])
        self.assertEqual(rows[1], ["2", "1", "2", "3", "4", "5"])
        capture_screen("result-64-bit-integers")

    def test_the_last_of_a_million_rows_shows_every_digit(self):
        rows = self.run_sql(MILLION, "Found 1000000 rows")
        self.assertEqual(rows[0], ["1", "1", "9007199253740994", "-9223372036853775809"])
        # As a user goes to the end: a click on a row, then End.
        cell = self.driver.find_element(By.CSS_SELECTOR, '.ui-table-data-row[aria-rowindex="3"] [role=cell]')
        cell.click()
        time.sleep(0.3)
        ActionChains(self.driver).send_keys(Keys.END).perform()
        last = self.app.wait_for(lambda: [r for r in self.driver.execute_script(SHOWN_ROWS) if r[0] == "1000000"])
        self.assertEqual(last[0], ["1000000", "1000000", "9007199254740993", "-9223372036854775808"])
        row = self.driver.find_element(By.CSS_SELECTOR, '.ui-table-data-row[aria-rowindex="1000001"]')
        table = self.driver.find_element(By.CSS_SELECTOR, ".ui-table-data")
        # The last row is at the foot of the table, in view.
        bottom = self.driver.execute_script("return arguments[0].getBoundingClientRect().bottom", row)
        view = self.driver.execute_script("return arguments[0].getBoundingClientRect().bottom", table)
        self.assertLessEqual(abs(view - bottom), 24)
        capture_screen("result-million-rows-end")

    def test_a_text_of_fifty_million_characters_shows_its_start_and_size(self):
        rows = self.run_sql(LONG, "Found 1 rows")
        # innerText leaves out the blank that ends the summary.
        self.assertEqual(rows, [["1", "x" * 20 + " ... (50000 KB)", "7"]])
        capture_screen("result-long-text")
        rows = self.run_sql("select 'after' as word", "Found 1 rows")
        self.assertEqual(self.app.wait_for(lambda: [r for r in self.driver.execute_script(SHOWN_ROWS)
                                                    if r[1:] == ["after"]]), [["1", "after"]])


if __name__ == "__main__":
    unittest.main()
