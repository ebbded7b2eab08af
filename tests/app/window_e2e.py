#!/usr/bin/python3
"""The desktop window end to end: the real program with its real page in a real
WebKitGTK window on a private Xvfb display, driven through WebKitWebDriver.

The page gets a folder of templates and an output folder typed into its fields,
a connection mapping, and a click on its start button; the conversion runs in
the program behind the bridge, and the test watches the progress calls arrive in
the page and the result appear. Then: a missing path refused, the question
before documents are replaced, filtering and sorting the rows, a long batch
cancelled half way, the window's state across a restart, closing the window
during a batch, a broken saved state, and a run with previews shown in the
program's own preview window. The program keeps its state under a
private HOME and XDG_CONFIG_HOME.

Exit status 0 on success, 1 on failure, 77 (skipped) when Xvfb or
WebKitWebDriver is missing.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

SKIP = 77
APP_NAME = "lorvex-converter"


def fail(msg):
    raise AssertionError(msg)


def check(cond, msg):
    if not cond:
        fail(msg)


class Xvfb:
    """A private X display; Xvfb picks a free display number itself."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-ac", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 20
        with os.fdopen(read_fd, "rb", buffering=0) as r:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = r.read(16)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.stop()
            fail("Xvfb did not report a display")
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def missing_page_stops_the_program(program, tmp):
    """Without web/index.html beside it the program reports the page and exits 1
    before any window opens (no display is given to it at all)."""
    lone = os.path.join(tmp, "lone")
    os.makedirs(lone)
    copy = os.path.join(lone, APP_NAME)
    shutil.copy2(program, copy)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    res = subprocess.run([copy], env=env, capture_output=True, text=True, timeout=60)
    check(res.returncode == 1, "missing page: exit status %d, stderr %r" % (res.returncode, res.stderr))
    check(os.path.join(lone, "web", "index.html") in res.stderr, "missing page not named: %r" % res.stderr)


def bulk_template():
    """A template large enough that converting it takes a noticeable moment, so
    a batch of them can be cancelled or closed half way."""
    cells = []
    for r in range(120):
        for c in range(30):
            cells.append('<C c="%d" r="%d"><O t="XMLable" class="com.fr.base.Formula"><Attributes>'
                         '<![CDATA[=IF(A%d>0, SUM(B1:B%d)/%d, "x")]]></Attributes></O></C>' % (c, r, r + 1, r + 1, c + 1))
    # One column bound to a dataset of a connection nobody maps: a finding per template.
    cells.append('<C c="0" r="120"><O t="DSColumn"><Attributes dsName="ds1" columnName="a"/></O></C>')
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<WorkBook xmlVersion="20170720">\n'
            '<TableDataMap><TableData name="ds1" class="com.fr.data.impl.DBTableData"><Connection class="c">'
            '<DatabaseName><![CDATA[BulkDB]]></DatabaseName></Connection><Query><![CDATA[select a from t]]></Query>'
            '</TableData></TableDataMap>\n'
            '<Report class="com.fr.report.worksheet.WorkSheet" name="s">\n<CellElementList>\n' + "\n".join(cells) +
            '\n</CellElementList>\n</Report>\n</WorkBook>\n')


def make_inputs(examples, tmp):
    """The folders the window is given: the examples plus one with a Chinese
    file name; two templates that fail; and a batch long enough to interrupt."""
    folder = os.path.join(tmp, "模板")
    shutil.copytree(examples, folder)
    shutil.copy2(os.path.join(folder, "sales_by_region.cpt"), os.path.join(folder, "销售.cpt"))
    problems = os.path.join(tmp, "问题")
    os.makedirs(problems)
    with open(os.path.join(problems, "broken.cpt"), "w") as f:
        f.write("<WorkBook>")
    with open(os.path.join(problems, "空白.cpt"), "w") as f:
        f.write("<WorkBook/>")
    bulk = os.path.join(tmp, "批量")
    os.makedirs(bulk)
    text = bulk_template()
    for i in range(60):
        with open(os.path.join(bulk, "b%02d.cpt" % i), "w") as f:
            f.write(text)
    return folder, problems, bulk


def top_window_line():
    env = dict(os.environ, LC_ALL="C.UTF-8")
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
    return [l for l in tree.splitlines() if '("%s"' % APP_NAME in l and "Orvane" in l]


def check_native_window():
    """Title, size and minimum size of the native window, as the X server has
    them (only where xwininfo and xprop are installed)."""
    if not (shutil.which("xwininfo") and shutil.which("xprop")):
        print("note: xwininfo/xprop missing, window title and sizes not checked")
        return
    lines = top_window_line()
    check(len(lines) == 1, "no single top-level window in %r" % lines)
    check(' "帆软报表 → Orvane Report 转换器  v1.0.7": ' in lines[0], "window %r" % lines[0])
    check(" 1000x760+" in lines[0], "window size %r" % lines[0])
    env = dict(os.environ, LC_ALL="C.UTF-8")
    hints = subprocess.run(["xprop", "-id", lines[0].split()[0], "WM_NORMAL_HINTS"], env=env,
                           capture_output=True, text=True).stdout
    check("minimum size: 860 by 640" in hints, "size hints %r" % hints)


def ask_window_to_close():
    """What a window manager does when the user clicks the close button: the
    WM_DELETE_WINDOW message of the window's protocols."""
    import ctypes
    lines = top_window_line()
    check(len(lines) == 1, "no window to close")
    wid = int(lines[0].split()[0], 16)
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
    check(display, "cannot open the display")
    ev = Event()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = wid
    ev.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    ev.xclient.data[1] = 0  # CurrentTime
    check(x11.XSendEvent(display, wid, 0, 0, ctypes.byref(ev)), "XSendEvent failed")
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class Page:
    """One session of the program, driven through WebKitWebDriver."""

    def __init__(self, program):
        from selenium import webdriver
        from selenium.common.exceptions import StaleElementReferenceException
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
        from selenium.webdriver.webkitgtk.options import Options
        options = Options()
        options.binary_location = program
        options.add_argument("--automation")
        options.set_capability("browserName", APP_NAME)
        self.By = By
        self.driver = webdriver.WebKitGTK(executable_path=shutil.which("WebKitWebDriver"), options=options)
        # A list the page redraws while a condition reads it gives stale
        # elements; the condition is then asked again, not failed.
        self.wait = WebDriverWait(self.driver, 120, ignored_exceptions=(StaleElementReferenceException,))
        self.until(lambda: self.by_id("version").text == "v1.0.7")
        check(self.js("return typeof window.Api.run") == "function", "no bridge object")

    def quit(self):
        try:
            self.driver.quit()
        except Exception:  # the window may already be gone
            pass

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def until(self, cond, what="condition"):
        try:
            self.wait.until(lambda d: cond())
        except Exception:
            fail("timed out waiting for " + what)

    def by_id(self, i):
        return self.driver.find_element(self.By.ID, i)

    def css(self, selector):
        return self.driver.find_elements(self.By.CSS_SELECTOR, selector)

    def text(self, i):
        return self.js("return document.getElementById(arguments[0]).textContent", i)

    def visible(self, i):
        return self.js("var e = document.getElementById(arguments[0]); return !!e && !e.closest('[hidden]');", i)

    def rows(self):
        return self.js("return Array.from(document.querySelectorAll('#rows-body tr')).map(function (tr) {"
                       " return [tr.getAttribute('data-status'), tr.textContent]; })")

    def run_finished(self):
        self.until(lambda: self.by_id("start").is_enabled() and self.text("start") == "开始转换", "the run to end")

    def type_path(self, path):
        from selenium.webdriver.common.keys import Keys
        field = self.by_id("path-input")
        field.clear()
        field.send_keys(path, Keys.ENTER)


def first_session(program, tmp, folder, problems, bulk, screenshot):
    from selenium.webdriver.common.keys import Keys
    page = Page(program)
    try:
        check_native_window()

        # A path that is not there is refused when added, and says so.
        page.type_path(os.path.join(tmp, "不存在的目录"))
        page.until(lambda: "路径不存在" in page.text("message"), "the missing path refused")
        check(page.css("#input-list li") == [], "a missing path was added")

        # A folder typed in; the page asks the program for its connections.
        page.type_path(folder)
        page.until(lambda: len(page.css("#map-body input")) == 3, "the connections")
        conns = [e.get_attribute("data-conn") for e in page.css("#map-body input")]
        check(conns == ["Finance", "SalesDW", "Warehouse"], "connections %r" % conns)
        page.driver.find_element(page.By.CSS_SELECTOR, "#map-body input[data-conn='Finance']").send_keys("fin_prod")
        page.driver.find_element(page.By.CSS_SELECTOR, "#map-body input[data-conn='SalesDW']").send_keys("sales_dw")
        check(page.by_id("map-count").text == "已映射 2 / 3", "map count %r" % page.by_id("map-count").text)

        outdir = os.path.join(tmp, "输出")
        page.by_id("outdir").send_keys(outdir)
        page.by_id("zip").click()

        # Record the calls the program makes into the page while the page shows them.
        page.js("window.__calls = []; window.__converting = []; window.__finishing = [];"
                "var show = window.onProgress, say = window.onConverting, end = window.onFinishing;"
                "window.onProgress = function (d, t, n) { window.__calls.push([d, t, n]); show(d, t, n); };"
                "window.onConverting = function (d, t, n) { window.__converting.push([d, t, n]); say(d, t, n); };"
                "window.onFinishing = function (p, i, n) { end(p, i, n); window.__finishing.push("
                "[p, i, n, document.getElementById('progress-label').textContent,"
                " document.getElementById('progress-count').textContent]); };")
        # Start, and at once try a second start while the first batch runs: the
        # page disables its button and, should a click get through anyway,
        # refuses it. Both clicks happen in one script, so the first batch
        # cannot have ended in between.
        disabled, refused = page.js(
            "var b = document.getElementById('start'); b.click(); var disabled = b.disabled;"
            "b.disabled = false; b.click(); b.disabled = true;"
            "return [disabled, document.getElementById('message').textContent];")
        check(disabled, "start button stays enabled during a run")
        check("正在转换" in refused, "second run not refused: %r" % refused)

        page.until(lambda: page.visible("result") and page.text("progress-label") == "转换完成", "the first result")
        page.run_finished()
        calls = page.js("return window.__calls")
        check(calls == [[1, 4, "profit_summary.cpt"], [2, 4, "inventory_two_sheets.cpt"],
                        [3, 4, "sales_by_region.cpt"], [4, 4, "销售.cpt"]], "progress calls %r" % calls)
        converting = page.js("return window.__converting")
        check([c[:2] for c in converting] == [[0, 4], [1, 4], [2, 4], [3, 4]] and converting[0][2] == "profit_summary.cpt",
              "converting calls %r" % converting)
        finishing = page.js("return window.__finishing")
        check(finishing == [["打包", 1, 3, "正在收尾:打包…", "收尾 1 / 3"], ["写汇总", 2, 3, "正在收尾:写汇总…", "收尾 2 / 3"],
                            ["写问题清单", 3, 3, "正在收尾:写问题清单…", "收尾 3 / 3"]], "finishing calls %r" % finishing)
        check(page.text("progress-count") == "4 / 4", "progress count %r" % page.text("progress-count"))
        check(page.text("progress-time").startswith("用时 "), "time %r" % page.text("progress-time"))
        check(page.by_id("bar-fill").get_attribute("style").replace(" ", "") == "width:100%;", "bar not full")
        check(page.text("result-sub") == "输入 4 个文件,展开 5 张报表", "result line %r" % page.text("result-sub"))
        stats = [page.text(i) for i in ("stat-ok", "stat-skipped", "stat-failed", "stat-reports")]
        check(stats == ["5", "0", "0", "5"], "counts %r" % stats)
        notices = page.text("result-notices")
        check("Warehouse" in notices and "orvane-reports.zip" in notices, "notices %r" % notices)
        check(page.visible("digest") and "问题清单" in page.text("digest-title"), "no digest")
        rows = page.rows()
        check(len(rows) == 5 and any("销售.vrg" in r[1] for r in rows), "rows %r" % rows)
        folders = page.js("return Array.from(document.querySelectorAll('#rows-body .folder')).map(e => e.title)")
        check(len(folders) == 5 and all(f.startswith(folder) for f in folders), "folders %r" % folders)
        check(page.js("return document.activeElement.id") == "result-summary", "focus not on the result summary")
        check(not page.visible("changes"), "a comparison offered without a previous run")
        if screenshot:
            os.makedirs(os.path.dirname(os.path.abspath(screenshot)), exist_ok=True)
            check(page.driver.save_screenshot(screenshot), "no screenshot")

        # Again into the same folder, with two templates that fail: the page
        # asks before replacing; "取消" keeps everything as it was.
        page.type_path(problems)
        page.until(lambda: len(page.css("#input-list li")) == 2, "the second input")
        page.by_id("start").click()
        page.until(lambda: page.visible("modal"), "the overwrite question")
        question = page.text("modal-text")
        check("已有的 5 个报表" in question, "question %r" % question)
        check(page.js("return document.activeElement.getAttribute('data-answer')") == "overwrite", "focus in question")
        page.css("#modal-buttons [data-answer='']")[0].click()
        page.run_finished()
        check(page.visible("result") and page.text("stat-reports") == "5", "the earlier result went away")
        check(not os.path.exists(os.path.join(outdir, "模板", "销售_1.vrg")), "written after 取消")

        # Answered "另存新名": new documents beside the old ones.
        page.by_id("start").click()
        page.until(lambda: page.visible("modal"), "the overwrite question again")
        page.css("#modal-buttons [data-answer='rename']")[0].click()
        page.until(lambda: page.visible("result") and page.text("stat-reports") == "7", "the second result")
        page.run_finished()
        check([page.text(i) for i in ("stat-ok", "stat-failed")] == ["5", "2"], "second counts")
        check(os.path.isfile(os.path.join(outdir, "模板", "销售_1.vrg")), "no renamed document")

        # The folder held the first run's manifest: the result compares with it
        # (every document written anew under a new name, the two failed
        # templates new), lists by kind, and packs only the changed reports.
        check(page.visible("changes"), "no comparison with the previous run")
        counts = page.text("changes-counts")
        check(counts == "新增 2 · 已变更 5 · 未变更 0 · 已移除 0", "comparison %r" % counts)
        page.by_id("changes-toggle").click()
        page.css(".change-filter[data-change='new']")[0].click()
        listed = page.js("return Array.from(document.querySelectorAll('#changes-list li')).map(li => li.firstChild.textContent)")
        check(len(listed) == 2, "new reports %r" % listed)
        page.css(".change-filter[data-change='changed']")[0].click()
        listed = page.js("return Array.from(document.querySelectorAll('#changes-list li')).map(li => li.firstChild.textContent)")
        check(len(listed) == 5 and all(name.endswith("_1") for name in listed), "changed reports %r" % listed)
        page.by_id("changes-zip-only").click()
        page.until(lambda: page.text("changes-zip").startswith("增量包:5 个报表"), "the delta package")
        import zipfile
        with zipfile.ZipFile(os.path.join(outdir, "orvane-reports.zip")) as delta:
            entries = delta.namelist()
        check(len(entries) == 5 and all(e.endswith("_1.vrg") for e in entries), "delta package %r" % entries)
        # Unticked, the whole package again.
        page.by_id("changes-zip-only").click()
        page.until(lambda: page.text("changes-zip").startswith("完整导入包:10 个报表"), "the full package again")

        # Filter, search and sort the rows.
        def filter_counts():
            return page.js("return Array.from(document.querySelectorAll('.filter')).map(b => b.textContent)")
        check(filter_counts() == ["全部7", "失败2", "待人工2", "降级0"], "filter counts %r" % filter_counts())
        page.css(".filter[data-filter='failed']")[0].click()
        rows = page.rows()
        check(len(rows) == 2 and all(r[0] == "bad" for r in rows), "failed rows %r" % rows)
        failed_folders = page.js("return Array.from(document.querySelectorAll('#rows-body .folder')).map(e => e.title)")
        check(failed_folders == [problems, problems], "failed rows' folders %r" % failed_folders)
        page.css(".filter[data-filter='all']")[0].click()
        page.by_id("row-search").send_keys("销售")
        rows = page.rows()
        check(len(rows) == 1 and "销售_1.vrg" in rows[0][1], "search %r" % rows)
        page.by_id("row-search").send_keys(Keys.CONTROL, "a")
        page.by_id("row-search").send_keys(Keys.DELETE)
        check(len(page.rows()) == 7, "search not cleared")
        cells_header = page.css("th .sort[data-key='cells']")[0]

        def cells_column():
            return page.js("return Array.from(document.querySelectorAll('#rows-body tr')).map("
                           "tr => tr.children[2].textContent)")
        cells_header.click()
        up = cells_column()
        check(up[:2] == ["-", "-"] and [int(x) for x in up[2:]] == sorted(int(x) for x in up[2:]), "ascending %r" % up)
        check(page.js("return document.querySelector(\"th .sort[data-key='cells']\").parentNode.getAttribute('aria-sort')")
              == "ascending", "aria-sort")
        cells_header.click()
        check(cells_column() == list(reversed(up)), "descending %r" % cells_column())
        page.css("th .sort[data-key='status']")[0].click()
        check([r[0] for r in page.rows()][:2] == ["bad", "bad"], "status sort")

        # A report that is gone cannot be opened: the page says why and offers the path.
        report = os.path.join(outdir, "模板", "销售_1.report.md")
        os.remove(report)
        page.by_id("row-search").send_keys("销售_1")
        page.until(lambda: len(page.rows()) == 1, "the one row")
        page.driver.find_element(page.By.XPATH, "//tbody[@id='rows-body']//button[text()='报告']").click()
        page.until(lambda: "无法打开" in page.text("message"), "the failed open")
        check("已不存在" in page.text("message"), "no reason: %r" % page.text("message"))
        check(page.js("return document.querySelector('#message .copy input').value") == report, "no path to copy")
        page.by_id("row-search").clear()

        # At the smallest window the table stays inside its pane.
        page.driver.set_window_size(860, 640)
        page.until(lambda: page.js("return window.innerWidth") <= 860, "the smaller window")
        fits = page.js("var pane = document.querySelector('.pane.run'); var t = document.getElementById('rows');"
                       "return [pane.scrollWidth <= pane.clientWidth,"
                       " t.getBoundingClientRect().right <= pane.getBoundingClientRect().right,"
                       " window.innerWidth];")
        check(fits[0] and fits[1], "table wider than its pane at %r px" % fits[2])

        # An input that vanished after it was added stops the next run with an error.
        fleeting = os.path.join(tmp, "临时")
        os.makedirs(fleeting)
        page.type_path(fleeting)
        page.until(lambda: len(page.css("#input-list li")) == 3, "the fleeting input")
        os.rmdir(fleeting)
        page.by_id("start").click()
        page.until(lambda: "已不存在" in page.text("message"), "the vanished input reported")
        page.run_finished()
        check(fleeting in page.text("message") and len(page.css("#input-list li.missing")) == 1, "vanished input")
        check(page.text("progress-label") != "所选位置中没有 .cpt 文件", "reported as no files")

        # A long batch cancelled half way still leaves its summary and digest.
        out3 = os.path.join(tmp, "输出3")
        page.by_id("clear-inputs").click()
        # Dropped onto the window, as the program hands drops over: added like typed ones.
        page.js("window.onDragHover(true)")
        check(page.js("return document.body.classList.contains('drag-over')"), "no drop hint")
        page.js("window.onDropPaths(arguments[0])", [bulk, os.path.join(tmp, "gone")])
        page.until(lambda: len(page.css("#input-list li")) == 1, "the dropped folder")
        page.until(lambda: "路径不存在" in page.text("message"), "the dropped missing path refused")
        check(not page.js("return document.body.classList.contains('drag-over')"), "drop hint stays")
        page.by_id("outdir").clear()
        page.by_id("outdir").send_keys(out3)
        page.js("window.__seen = null; var show = window.onProgress;"
                "window.onProgress = function (d, t, n) { show(d, t, n);"
                " if (d === 2) { window.__seen = [document.getElementById('progress-label').textContent,"
                " document.getElementById('progress-time').textContent];"
                " document.getElementById('cancel').click(); } };")
        page.by_id("start").click()
        page.until(lambda: page.text("result-title") == "转换已取消", "the cancelled result")
        page.run_finished()
        seen = page.js("return window.__seen")
        check(seen and seen[0].startswith("正在转换 第 ") and "预计剩余" in seen[1], "progress while running %r" % seen)
        notice = page.text("cancel-notice")
        left = int(re.search(r"还有 (\d+) 个文件未转换", notice).group(1))
        done = int(page.text("stat-ok"))
        check(0 < left < 60 and done + left == 60, "cancelled at %d, %d left" % (done, left))
        check(page.text("result-sub") == "已读取 %d / 60 个文件,展开 %d 张报表" % (done, done),
              "cancelled result line %r" % page.text("result-sub"))
        check(("还有 %d 个文件未转换" % left) in page.text("progress-label"), "label %r" % page.text("progress-label"))
        summary = open(os.path.join(out3, "_summary.md"), encoding="utf-8").read()
        check(summary.endswith("已取消:还有 %d 个文件未转换\n" % left), "summary %r" % summary[-80:])
        check(os.path.isfile(os.path.join(out3, "_issues.txt")), "no digest after cancelling")
        documents = [f for f in os.listdir(os.path.join(out3, "批量")) if f.endswith(".vrg")]
        check(len(documents) == done, "%d documents for %d rows" % (len(documents), done))
        check(page.js("return document.activeElement.id") == "result-summary", "focus after cancelling")

        # What stays for the next session: both folders, the new output folder,
        # "跳过" and the zip choice.
        page.type_path(folder)
        page.until(lambda: len(page.css("#input-list li")) == 2, "the folder added back")
        page.js("document.querySelector(\"input[name=overwrite][value='skip']\").click()")
        check_focus_is_visible(page)
    finally:
        page.quit()
    return outdir, out3


def check_focus_is_visible(page):
    """Tab through the page: every control the keyboard reaches shows it."""
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.keys import Keys
    page.js("document.activeElement && document.activeElement.blur(); window.scrollTo(0, 0);")
    seen = set()
    for _ in range(40):
        # A control the page redraws between being found and being typed into
        # is gone; the focused one is then found again.
        for attempt in range(5):
            try:
                target = (page.driver.find_element(page.By.TAG_NAME, "body") if not seen
                          else page.driver.switch_to.active_element)
                target.send_keys(Keys.TAB)
                break
            except StaleElementReferenceException:
                if attempt == 4:
                    raise
        info = page.js(
            "var e = document.activeElement; if (!e || e === document.body) return null;"
            "var shown = e.type === 'radio' ? e.nextElementSibling : e; var s = getComputedStyle(shown);"
            "return [e.id || e.className || e.tagName, s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0"
            " || s.boxShadow !== 'none'];")
        if not info:
            continue
        check(info[1], "no visible focus on %r" % info[0])
        seen.add(info[0])
    check({"add-files", "add-folder", "path-input", "outdir", "pick-out", "zip", "start"} <= seen,
          "tabbing missed controls: %r" % sorted(seen))


def second_session(program, tmp, folder, bulk, out3, config):
    """The next start: everything comes back; closing during a batch asks, then
    cancels cleanly before the window goes."""
    state = json.load(open(os.path.join(config, "lorvex", "window.json"), encoding="utf-8"))
    check(state["inputs"] == [bulk, folder] and state["outdir"] == out3 and state["overwrite"] == "skip"
          and state["zip"] is True and state["connection_map"] == {"Finance": "fin_prod", "SalesDW": "sales_dw"},
          "saved state %r" % state)
    page = Page(program)
    try:
        page.until(lambda: len(page.css("#map-body input")) == 4, "the restored connections")
        paths = page.js("return Array.from(document.querySelectorAll('#input-list li .path')).map(e => e.title)")
        check(paths == [bulk, folder], "restored inputs %r" % paths)
        check(page.by_id("outdir").get_attribute("value") == out3, "restored output folder")
        check(page.js("return document.querySelector('input[name=overwrite]:checked').value") == "skip", "policy")
        check(page.js("return document.getElementById('zip').checked"), "zip choice")
        values = page.js("return Array.from(document.querySelectorAll('#map-body input')).map(e => e.value)")
        check(values == ["", "fin_prod", "sales_dw", ""], "restored mapping %r" % values)

        out4 = os.path.join(tmp, "输出4")
        page.by_id("outdir").clear()
        page.by_id("outdir").send_keys(out4)
        page.by_id("start").click()
        page.until(lambda: page.visible("cancel") and page.text("progress-count") not in ("", "0 / 0"), "the batch")
        ask_window_to_close()
        page.until(lambda: page.visible("modal") and page.text("modal-title") == "正在转换", "the close question")
        check(top_window_line(), "the window closed without asking")
        page.css("#modal-buttons [data-answer='close']")[0].click()
        deadline = time.monotonic() + 120
        while top_window_line() and time.monotonic() < deadline:
            time.sleep(0.2)
        check(not top_window_line(), "the window stayed open")
        summary = open(os.path.join(out4, "_summary.md"), encoding="utf-8").read()
        check("已取消:还有 " in summary, "no cancelled summary on closing: %r" % summary[-80:])
    finally:
        page.quit()


def broken_state_sessions(program, config):
    """A saved state that cannot be read is reported once and set aside."""
    state = os.path.join(config, "lorvex", "window.json")
    with open(state, "w", encoding="utf-8") as f:
        f.write('{"inputs": ["/secret/place"')
    page = Page(program)
    try:
        page.until(lambda: "上次保存的窗口设置无法读取" in page.text("message"), "the report of the broken state")
        check("/secret/place" not in page.text("message"), "the message quotes the file")
        check(page.css("#input-list li") == [], "inputs from a broken state")
    finally:
        page.quit()
    check(os.path.isfile(state + ".broken") and not os.path.exists(state), "broken state not set aside")
    page = Page(program)
    try:
        time.sleep(1)
        check(not page.visible("message"), "reported twice: %r" % page.text("message"))
    finally:
        page.quit()


# A result of this many rows, made up in the page: filtering, searching and
# sorting it are timed and printed (a figure to watch, not a pass mark).
LARGE_RESULT_ROWS = 10000


def large_result_session(program):
    """The result table with 10,000 rows: counts, filter, search and sort give
    the right rows, only a page of them is drawn at a time, and scrolling down
    draws more."""
    page = Page(program)
    try:
        page.js("""
            var rows = [];
            for (var i = 0; i < arguments[0]; i++) {
              var name = "区域" + (i % 50) + "/report_" + String(i).padStart(5, "0");
              var ok = i % 37 !== 0;
              rows.push({ok: ok, skipped: false, name: ok ? name : "report_" + String(i).padStart(5, "0") + ".cpt",
                         source: "/in/" + name + ".cpt", cells: (i * 7919) % 1000, manual: i % 5 === 0 ? i % 4 + 1 : 0,
                         degraded: i % 11 === 0 ? 1 : 0, error: ok ? null : "模板不是合法的 XML"});
            }
            window.showBatchResult({ok: rows.filter(r => r.ok).length, skipped: 0, failed: rows.filter(r => !r.ok).length,
                                    files: rows.length, reports: rows.length, left: 0, cancelled: false, unmapped: [],
                                    results: rows, issues: null}, "/out");
        """, LARGE_RESULT_ROWS)
        n = LARGE_RESULT_ROWS
        failed = len([i for i in range(n) if i % 37 == 0])
        manual = len([i for i in range(n) if i % 37 and i % 5 == 0])
        degraded = len([i for i in range(n) if i % 37 and i % 11 == 0])
        counts = page.js("return Array.from(document.querySelectorAll('.filter')).map(b => b.textContent)")
        check(counts == ["全部%d" % n, "失败%d" % failed, "待人工%d" % manual, "降级%d" % degraded], "counts %r" % counts)
        drawn = len(page.rows())
        check(0 < drawn < 1000, "%d rows drawn at once" % drawn)
        check(("还有 %d 行" % (n - drawn)) in page.text("rows-more"), "more-rows line %r" % page.text("rows-more"))

        # Each change as the user makes it, timed up to the table laid out again.
        timings = page.js("""
            function timed(what, change) {
              var t0 = performance.now();
              change();
              document.getElementById("rows").offsetHeight;
              return [what, performance.now() - t0, document.querySelectorAll("#rows-body tr").length];
            }
            var search = document.getElementById("row-search"), out = [];
            function typeText(text) {
              search.value = text;
              search.dispatchEvent(new Event("input", {bubbles: true}));
            }
            function click(selector) { document.querySelector(selector).click(); }
            ["r", "re", "report_0", "report_01", "report_012", "report_0123", "report_01234"].forEach(function (text) {
              out.push(timed("搜索 " + text, function () { typeText(text); }));
            });
            out.push(timed("清除搜索", function () { typeText(""); }));
            out.push(timed("筛选 失败", function () { click(".filter[data-filter='failed']"); }));
            out.push(timed("筛选 待人工", function () { click(".filter[data-filter='manual']"); }));
            out.push(timed("筛选 全部", function () { click(".filter[data-filter='all']"); }));
            out.push(timed("排序 单元格 升", function () { click("th .sort[data-key='cells']"); }));
            out.push(timed("排序 单元格 降", function () { click("th .sort[data-key='cells']"); }));
            out.push(timed("排序 报表 升", function () { click("th .sort[data-key='name']"); }));
            out.push(timed("排序 状态 升", function () { click("th .sort[data-key='status']"); }));
            return out;
        """)
        for what, ms, shown in timings:
            print("  %d 行结果表 · %-16s %7.1f ms (显示 %d 行)" % (n, what, ms, shown))
        worst = max(t[1] for t in timings)
        print("  %d 行结果表 · 最慢一次 %.1f ms" % (n, worst))
        found = dict((t[0], t[2]) for t in timings)
        check(found["搜索 report_01234"] == 1, "search for one row found %r" % found["搜索 report_01234"])
        check(found["筛选 失败"] == min(failed, drawn), "failed filter drew %r" % found["筛选 失败"])

        # Sorted by status: the failed rows first, then the others; the rest of
        # the rows come as the pane scrolls down.
        statuses = [r[0] for r in page.rows()]
        check(statuses[:failed if failed < drawn else drawn] == ["bad"] * min(failed, drawn), "status order")
        before = len(page.rows())
        page.js("var pane = document.querySelector('.pane.run'); pane.scrollTop = pane.scrollHeight;")
        page.until(lambda: len(page.rows()) > before, "more rows drawn on scrolling")
        cells_header = page.css("th .sort[data-key='cells']")[0]
        cells_header.click()
        cells_header.click()
        cells = page.js("return Array.from(document.querySelectorAll('#rows-body tr')).map(tr => tr.children[2].textContent)")
        check(len(cells) >= 40 and "-" not in cells and [int(x) for x in cells] == sorted((int(x) for x in cells), reverse=True),
              "cells descending %r" % cells[:20])
    finally:
        page.quit()


def preview_session(program, tmp, folder, config):
    """A run with previews: each converted row offers 预览, which opens the page
    in a second window of the program; the result card reaches the batch index
    in that window, where the index's sorting runs but no other script does and
    nothing outside the output folder loads. The choice is kept for next time."""
    from urllib.parse import unquote
    page = Page(program)
    driver = page.driver
    try:
        page.type_path(folder)
        page.until(lambda: len(page.css("#input-list li")) == 1, "the folder")
        outdir = os.path.join(tmp, "输出预览")
        page.by_id("outdir").send_keys(outdir)
        page.by_id("preview").click()
        page.by_id("start").click()
        page.until(lambda: page.visible("result") and page.text("progress-label") == "转换完成", "the preview run")
        page.run_finished()
        actions = page.js("return Array.from(document.querySelectorAll('#rows-body tr')).map(function (tr) {"
                          " return Array.from(tr.querySelectorAll('button')).map(b => b.textContent); })")
        check(len(actions) == 5 and all(a[0] == "预览" for a in actions), "row actions %r" % actions)
        check(os.path.isfile(os.path.join(outdir, "_preview.html")), "no batch index written")
        state = json.load(open(os.path.join(config, "lorvex", "window.json"), encoding="utf-8"))
        check(state["preview"] is True, "preview choice not saved: %r" % state)

        main_window = driver.current_window_handle
        check(driver.window_handles == [main_window], "a second window before any preview")
        page.by_id("row-search").send_keys("销售")
        page.until(lambda: len(page.rows()) == 1, "the one row")
        driver.find_element(page.By.XPATH, "//tbody[@id='rows-body']//button[text()='预览']").click()
        page.until(lambda: len(driver.window_handles) == 2, "the preview window")
        check(not page.visible("message"), "opening the preview failed: %r" % page.text("message"))
        driver.switch_to.window([h for h in driver.window_handles if h != main_window][0])

        def shown():
            return unquote(driver.current_url)
        page.until(lambda: shown().endswith("/模板/销售.preview.html") and
                   page.js("return document.readyState") == "complete", "the preview page")
        check(driver.title == "转换对照:销售", "preview title %r" % driver.title)
        panes = page.js("return ['source', 'converted'].map(function (id) {"
                        " var p = document.getElementById(id); return !!p && !!p.querySelector('table.grid'); })")
        check(panes == [True, True], "the two panes %r" % panes)
        check(page.js("return !!document.getElementById('link-scroll')"), "the page's scroll linking did not run")

        # No script of the page's own, and no address outside the output folder.
        page.js("var s = document.createElement('script');"
                "s.textContent = \"document.body.setAttribute('data-ran', '1')\"; document.body.appendChild(s);")
        for away in ("file:///etc/hostname", "http://127.0.0.1:9/", "file://" + folder + "/销售.cpt"):
            page.js("location.href = arguments[0]", away)
            time.sleep(0.7)
            check(shown().endswith("/模板/销售.preview.html"), "%s loaded: now at %r" % (away, shown()))
        check(page.js("return document.body.getAttribute('data-ran')") is None, "an injected script ran")

        # The batch index, from the result card, in the same preview window.
        driver.switch_to.window(main_window)
        check(page.visible("preview-notice"), "no index notice on the result card")
        page.by_id("open-preview-index").click()
        driver.switch_to.window([h for h in driver.window_handles if h != main_window][0])
        page.until(lambda: shown().endswith("/_preview.html") and
                   page.js("return document.readyState") == "complete", "the batch index")
        check(len(driver.window_handles) == 2, "the index opened a window of its own")
        check(len(page.css("#reports tbody tr")) == 5, "index rows")
        check(len(page.css("#reports th.sortable")) > 0, "the index's sorting did not run")
        driver.find_element(page.By.LINK_TEXT, "模板/销售").click()
        page.until(lambda: driver.title == "转换对照:销售", "a preview from the index")

        # The preview's report opens rendered, its document indented, both
        # decoded as UTF-8; the window's history leads back.
        driver.find_element(page.By.LINK_TEXT, "转换报告").click()
        page.until(lambda: driver.title == "转换报告:销售", "the rendered report")
        check(shown().startswith("lorvex-view://") and shown().endswith("/模板/销售.report.md"), "report at %r" % shown())
        check(page.js("return document.querySelector('h1').textContent") == "转换报告:销售", "report heading")
        check(len(page.css("h2")) >= 2 and len(page.css("li code")) >= 1, "report not rendered as Markdown")
        driver.back()
        page.until(lambda: driver.title == "转换对照:销售", "back to the preview")
        driver.find_element(page.By.LINK_TEXT, "报表文档").click()
        page.until(lambda: driver.title == "销售.vrg", "the indented document")
        xml = page.js("return document.querySelector('pre').textContent")
        check(xml.count("\n  <") > 3 and "<report " in xml, "document not indented: %r" % xml[:200])
        driver.back()
        page.until(lambda: driver.title == "转换对照:销售", "back to the preview again")
        driver.forward()
        page.until(lambda: driver.title == "销售.vrg", "forward to the document")
    finally:
        page.quit()


def check_outputs(outdir):
    """The first output folder after the first run and the one that saved new names."""
    import zipfile
    for rel in ("模板/销售.vrg", "模板/销售.report.md", "模板/销售_1.vrg", "模板/finance/profit_summary.vrg",
                "_summary.md", "_issues.txt", "orvane-reports.zip"):
        check(os.path.isfile(os.path.join(outdir, rel)), "missing output %s" % rel)
    with zipfile.ZipFile(os.path.join(outdir, "orvane-reports.zip")) as z:
        check(len(z.namelist()) == 10, "archive holds %r" % z.namelist())
    # The mapping the page sent reached the documents; the unmapped one did not.
    check("sales_dw" in open(os.path.join(outdir, "模板/销售.vrg"), encoding="utf-8").read(), "mapping not applied")
    summary = open(os.path.join(outdir, "_summary.md"), encoding="utf-8").read()
    check("成功 5 / 跳过 0 / 失败 2" in summary, "summary %r" % summary[:80])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--examples", required=True)
    ap.add_argument("--screenshot")
    args = ap.parse_args()

    for tool in ("Xvfb", "WebKitWebDriver"):
        if not shutil.which(tool):
            print("SKIP: %s is not installed" % tool)
            return SKIP

    started = time.monotonic()
    tmp = tempfile.mkdtemp(prefix="lorvex-e2e-")
    xvfb = None
    try:
        missing_page_stops_the_program(args.program, tmp)
        xvfb = Xvfb()
        os.environ["DISPLAY"] = xvfb.display
        os.environ.pop("WAYLAND_DISPLAY", None)
        os.environ["GDK_BACKEND"] = "x11"
        # The program keeps its state in the user's folders: private ones here.
        os.environ["HOME"] = os.path.join(tmp, "home")
        config = os.path.join(tmp, "config")
        os.environ["XDG_CONFIG_HOME"] = config
        os.makedirs(os.environ["HOME"])
        # A build under the sanitizers must not fail on the toolkit's own leaks.
        os.environ["ASAN_OPTIONS"] = (os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        folder, problems, bulk = make_inputs(args.examples, tmp)
        program = os.path.abspath(args.program)
        outdir, out3 = first_session(program, tmp, folder, problems, bulk, args.screenshot)
        check_outputs(outdir)
        second_session(program, tmp, folder, bulk, out3, config)
        broken_state_sessions(program, config)
        large_result_session(program)
        os.environ["XDG_CONFIG_HOME"] = os.path.join(tmp, "config-preview")
        preview_session(program, tmp, folder, os.environ["XDG_CONFIG_HOME"])
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        if xvfb:
            xvfb.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    print("window end to end: ok in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
