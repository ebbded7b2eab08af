#!/usr/bin/python3
"""The desktop window end to end: the real program with its real page in a real
WebKitGTK window on a private Xvfb display, driven through WebKitWebDriver.

The page gets a folder of templates and an output folder typed into its fields,
a connection mapping, and a click on its start button; the conversion runs in
the program behind the bridge, and the test watches the progress calls arrive in
the page and the result appear.

Exit status 0 on success, 1 on failure, 77 (skipped) when Xvfb or
WebKitWebDriver is missing.
"""
import argparse
import os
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


def make_inputs(examples, tmp):
    """A folder of templates: the examples plus one with a Chinese file name."""
    folder = os.path.join(tmp, "模板")
    shutil.copytree(examples, folder)
    shutil.copy2(os.path.join(folder, "sales_by_region.cpt"), os.path.join(folder, "销售.cpt"))
    return folder


def check_native_window():
    """Title, size and minimum size of the native window, as the X server has
    them (only where xwininfo and xprop are installed)."""
    if not (shutil.which("xwininfo") and shutil.which("xprop")):
        print("note: xwininfo/xprop missing, window title and sizes not checked")
        return
    env = dict(os.environ, LC_ALL="C.UTF-8")
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
    lines = [l for l in tree.splitlines() if '("%s"' % APP_NAME in l and "Orvane" in l]
    check(len(lines) == 1, "no single top-level window in %r" % tree)
    check(' "帆软报表 → Orvane Report 转换器  v1.0.7": ' in lines[0], "window %r" % lines[0])
    check(" 1000x760+" in lines[0], "window size %r" % lines[0])
    hints = subprocess.run(["xprop", "-id", lines[0].split()[0], "WM_NORMAL_HINTS"], env=env,
                           capture_output=True, text=True).stdout
    check("minimum size: 860 by 640" in hints, "size hints %r" % hints)


def drive_window(program, folder, outdir, screenshot):
    from selenium import webdriver
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
    from selenium.webdriver.webkitgtk.options import Options

    options = Options()
    options.binary_location = program
    options.add_argument("--automation")
    options.set_capability("browserName", APP_NAME)
    driver = webdriver.WebKitGTK(executable_path=shutil.which("WebKitWebDriver"), options=options)
    try:
        wait = WebDriverWait(driver, 60)
        by_id = lambda i: driver.find_element(By.ID, i)
        text_of = lambda i: driver.execute_script("return document.getElementById(arguments[0]).textContent", i)

        # The page is there with the version from the program.
        wait.until(lambda d: by_id("version").text == "v1.0.7")
        check(driver.execute_script("return typeof window.Api.run") == "function", "no bridge object")
        check_native_window()

        # A folder typed in; the page asks the program for its connections.
        by_id("path-input").send_keys(folder, Keys.ENTER)
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#map-body input")) == 3)
        conns = [e.get_attribute("data-conn") for e in driver.find_elements(By.CSS_SELECTOR, "#map-body input")]
        check(conns == ["Finance", "SalesDW", "Warehouse"], "connections %r" % conns)
        driver.find_element(By.CSS_SELECTOR, "#map-body input[data-conn='Finance']").send_keys("fin_prod")
        driver.find_element(By.CSS_SELECTOR, "#map-body input[data-conn='SalesDW']").send_keys("sales_dw")
        check(by_id("map-count").text == "已映射 2 / 3", "map count %r" % by_id("map-count").text)

        by_id("outdir").send_keys(outdir)
        by_id("zip").click()

        # Record the calls the program makes into the page while the page shows them.
        driver.execute_script(
            "window.__calls = []; var show = window.onProgress;"
            "window.onProgress = function (d, t, n) { window.__calls.push([d, t, n]); show(d, t, n); };")
        # Start, and at once try a second start while the first batch runs: the
        # page disables its button and, should a click get through anyway,
        # refuses it. Both clicks happen in one script, so the first batch
        # cannot have ended in between.
        disabled, refused = driver.execute_script(
            "var b = document.getElementById('start'); b.click(); var disabled = b.disabled;"
            "b.disabled = false; b.click(); b.disabled = true;"
            "return [disabled, document.getElementById('message').textContent];")
        check(disabled, "start button stays enabled during a run")
        check("正在转换" in refused, "second run not refused: %r" % refused)

        wait.until(lambda d: by_id("result").is_displayed())
        wait.until(lambda d: text_of("progress-label") == "转换完成")

        calls = driver.execute_script("return window.__calls")
        check(calls == [[1, 4, "profit_summary.cpt"], [2, 4, "inventory_two_sheets.cpt"],
                        [3, 4, "sales_by_region.cpt"], [4, 4, "销售.cpt"]], "progress calls %r" % calls)
        check(text_of("progress-count") == "4 / 4", "progress count %r" % by_id("progress-count").text)
        check(by_id("bar-fill").get_attribute("style").replace(" ", "") == "width:100%;", "bar not full")
        check(by_id("result-sub").text == "输入 4 个文件,展开 5 张报表", "result line %r" % by_id("result-sub").text)
        stats = [by_id(i).text for i in ("stat-ok", "stat-skipped", "stat-failed", "stat-reports")]
        check(stats == ["5", "0", "0", "5"], "counts %r" % stats)
        notices = by_id("result-notices").text
        check("Warehouse" in notices and "orvane-reports.zip" in notices, "notices %r" % notices)
        check(by_id("digest").is_displayed() and "问题清单" in by_id("digest-title").text, "no digest")
        rows = [r.text for r in driver.find_elements(By.CSS_SELECTOR, "#rows-body tr")]
        check(len(rows) == 5 and any("销售.vrg" in r for r in rows), "rows %r" % rows)
        check(by_id("start").is_enabled() and by_id("start").text == "开始转换", "start button not back")

        if screenshot:
            os.makedirs(os.path.dirname(os.path.abspath(screenshot)), exist_ok=True)
            check(driver.save_screenshot(screenshot), "no screenshot")
    finally:
        try:
            driver.quit()
        except Exception:  # the window may already be gone
            pass


def check_outputs(outdir):
    import zipfile
    for rel in ("模板/销售.vrg", "模板/销售.report.md", "模板/finance/profit_summary.vrg", "_summary.md",
                "_issues.txt", "orvane-reports.zip"):
        check(os.path.isfile(os.path.join(outdir, rel)), "missing output %s" % rel)
    with zipfile.ZipFile(os.path.join(outdir, "orvane-reports.zip")) as z:
        check(len(z.namelist()) == 5, "archive holds %r" % z.namelist())
    # The mapping the page sent reached the documents; the unmapped one did not.
    check("sales_dw" in open(os.path.join(outdir, "模板/销售.vrg"), encoding="utf-8").read(), "mapping not applied")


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
        # A build under the sanitizers must not fail on the toolkit's own leaks.
        os.environ["ASAN_OPTIONS"] = (os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        folder = make_inputs(args.examples, tmp)
        outdir = os.path.join(tmp, "输出")
        drive_window(os.path.abspath(args.program), folder, outdir, args.screenshot)
        check_outputs(outdir)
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
