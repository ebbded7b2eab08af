#!/usr/bin/python3
"""A preview page in a real browser engine: the fixture template is converted
with --preview, and WebKit's MiniBrowser, driven through WebKitWebDriver on a
private Xvfb display, opens the page and the batch index. The test reads the
spans of the merged cells and the hover text of a finding as the engine has
them, follows a finding's link to its cell, and sorts the index by a column.

Exit status 0 on success, 1 on failure, 77 (skipped) when Xvfb,
WebKitWebDriver or MiniBrowser is missing. With --screenshot PATH it also saves
a picture of the page (the one in the README).
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app"))
from window_e2e import SKIP, Xvfb, check  # noqa: E402


def minibrowser():
    found = sorted(glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser"))
    return found[0] if found else None


def long_template():
    """A sheet taller and wider than its pane, whose column A repeats one
    finding (an unknown function) on every row."""
    cells = ['<C c="%d" r="0"><O><![CDATA[列%d]]></O></C>' % (c, c) for c in range(1, 40)]
    cells += ['<C c="0" r="%d"><O t="XMLable" class="com.fr.base.Formula"><Attributes><![CDATA[=FOO(1)]]>'
              '</Attributes></O></C>' % r for r in range(120)]
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<WorkBook xmlVersion="20170720">\n'
            '<Report class="com.fr.report.worksheet.WorkSheet" name="s">\n<CellElementList>\n' + "\n".join(cells) +
            '\n</CellElementList>\n</Report>\n</WorkBook>\n')


def convert(import_bin, fixture, tmp):
    src = os.path.join(tmp, "src")
    os.makedirs(src)
    shutil.copy2(fixture, os.path.join(src, "sales.cpt"))
    shutil.copy2(fixture, os.path.join(src, "sales_copy.cpt"))
    out = os.path.join(tmp, "out")
    res = subprocess.run([import_bin, src, "-o", out, "--preview"], capture_output=True, text=True, timeout=120)
    check(res.returncode == 0, "lorvex-import failed: %r" % res.stderr)
    long_src = os.path.join(tmp, "long.cpt")
    with open(long_src, "w", encoding="utf-8") as f:
        f.write(long_template())
    res = subprocess.run([import_bin, long_src, "-o", os.path.join(out, "long"), "--preview"], capture_output=True,
                         text=True, timeout=120)
    check(res.returncode == 0, "lorvex-import failed on the long sheet: %r" % res.stderr)
    return out


def drive(browser, out, screenshot, size):
    from selenium import webdriver
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
    from selenium.webdriver.webkitgtk.options import Options

    options = Options()
    options.binary_location = browser
    options.add_argument("--automation")
    options.set_capability("browserName", "MiniBrowser")
    driver = webdriver.WebKitGTK(executable_path=shutil.which("WebKitWebDriver"), options=options)
    try:
        driver.set_window_size(*size)
        wait = WebDriverWait(driver, 30)
        js = driver.execute_script
        driver.get("file://" + os.path.join(out, "sales.preview.html"))
        wait.until(lambda d: js("return document.readyState") == "complete")
        if screenshot:
            time.sleep(0.5)
            driver.save_screenshot(screenshot)

        # Merged cells as the engine lays them out.
        spans = js("""return ['s-A1', 'c-A1', 's-A2', 'c-A2'].map(function (id) {
            var td = document.getElementById(id); return [td.colSpan, td.rowSpan]; });""")
        check(spans == [[2, 1], [3, 1], [2, 1], [2, 1]], "spans %r" % spans)
        widths = js("""return ['c-A2', 'c-A3', 'c-B3'].map(function (id) {
            return document.getElementById(id).getBoundingClientRect().width; });""")
        check(abs(widths[0] - (widths[1] + widths[2])) <= 2, "merged width %r" % widths)

        # A finding's hover text, and its outline in the colour of its level.
        cell = driver.find_element(By.ID, "c-C4")
        title = cell.get_attribute("title")
        check("[降级] 公式含未映射函数 FOO" in title, "hover text %r" % title)
        outline = js("return getComputedStyle(arguments[0]).outlineColor", cell)
        check(outline == "rgb(227, 116, 0)", "outline %r" % outline)

        # The findings list leads to the cell.
        driver.find_element(By.CSS_SELECTOR, "#findings a[href='#c-C4']").click()
        wait.until(lambda d: js("return location.hash") == "#c-C4")
        check(js("return document.querySelector(':target').id") == "c-C4", "target")

        # Each pane draws its own borders: the boxed header A2 with the
        # template's solid lines on the left, the document's on the right; C2
        # has only a green bottom line in the template, four lines as written.
        def computed(cell_id, *props):
            return js("var s = getComputedStyle(document.getElementById(arguments[0]));"
                      "return arguments[1].map(function (p) { return s.getPropertyValue(p); });", cell_id, list(props))
        sides = ["border-%s-style" % s for s in ("top", "right", "bottom", "left")]
        for pane in ("s", "c"):
            check(computed(pane + "-A2", *sides) == ["solid"] * 4, "%s-A2 borders %r" % (pane, computed(pane + "-A2", *sides)))
        c2 = computed("s-C2", "border-bottom-style", "border-bottom-color", "border-top-style", "border-top-color")
        check(c2 == ["solid", "rgb(0, 128, 0)", "dotted", "rgb(211, 214, 218)"], "source C2 borders %r" % c2)
        c2 = computed("c-C2", "border-bottom-style", "border-bottom-color", "border-top-style", "border-top-color")
        check(c2 == ["solid", "rgb(0, 128, 0)", "solid", "rgb(0, 0, 0)"], "converted C2 borders %r" % c2)
        # The title's white text on its navy fill, in both panes.
        for pane in ("s", "c"):
            look = computed(pane + "-A1", "color", "background-color")
            check(look == ["rgb(255, 255, 255)", "rgb(0, 0, 128)"], "%s-A1 colours %r" % (pane, look))
        changes = js("return document.getElementById('layout').textContent")
        check("字号 8→9 · 对齐 左→居中" in changes, "style changes %r" % changes)

        # The query form sits above the converted grid.
        form_bottom = js("return document.querySelector('#converted .qform').getBoundingClientRect().bottom")
        grid_top = js("return document.querySelector('#converted table.grid').getBoundingClientRect().top")
        check(form_bottom <= grid_top + 1, "form %r over grid %r" % (form_bottom, grid_top))

        check_long_sheet(driver, wait, os.path.join(out, "long", "long.preview.html"))

        # The index: worst first, and a click on a column head sorts by it.
        driver.get("file://" + os.path.join(out, "_preview.html"))
        wait.until(lambda d: js("return document.readyState") == "complete")
        names = lambda: js("""return Array.prototype.map.call(
            document.querySelectorAll('#reports tbody tr td.name'), function (td) { return td.textContent; });""")
        check(names() == ["sales", "sales_copy"], "index order %r" % names())
        driver.find_element(By.XPATH, "//table[@id='reports']/thead/tr/th[2]").click()
        driver.find_element(By.XPATH, "//table[@id='reports']/thead/tr/th[2]").click()
        check(names() == ["sales_copy", "sales"], "sorted by name, descending: %r" % names())
        driver.find_element(By.LINK_TEXT, "sales_copy").click()
        wait.until(lambda d: d.title == "转换对照:sales_copy")
    finally:
        try:
            driver.quit()
        except Exception:  # the browser may already be gone
            pass


def check_long_sheet(driver, wait, page):
    """The repeated finding is one folded line that opens to its cells; the two
    panes scroll together until they are unlinked."""
    from selenium.webdriver.common.by import By
    js = driver.execute_script
    driver.get("file://" + page)
    wait.until(lambda d: js("return document.readyState") == "complete")
    lines = js("return document.querySelectorAll('#findings tbody tr').length")
    check(lines == 1, "%r lines for one repeated finding" % lines)
    summary = driver.find_element(By.CSS_SELECTOR, "#findings tr.grp summary")
    check(summary.text.startswith("120 个单元格:A1、A2"), "summary %r" % summary.text)
    # Folded, the list is one line; opened, it lists every cell.
    height = js("return document.documentElement.scrollHeight")
    summary.click()
    wait.until(lambda d: js("return document.querySelector('#findings details').open"))
    check(js("return document.documentElement.scrollHeight") > height + 1000, "the folded list did not open")

    # Scrolled together, each at the same share of its range.
    scrolls = js("return Array.from(document.querySelectorAll('.panes .scroll')).map(function (e) {"
                 " return [e.scrollHeight - e.clientHeight, e.scrollWidth - e.clientWidth]; })")
    check(all(v > 0 for pane in scrolls for v in pane), "panes do not scroll: %r" % scrolls)
    check(js("return document.getElementById('link-scroll').checked"), "panes not linked at first")

    def positions():
        return js("return Array.from(document.querySelectorAll('.panes .scroll')).map(function (e) {"
                  " return [e.scrollTop / (e.scrollHeight - e.clientHeight), e.scrollLeft / (e.scrollWidth - e.clientWidth)]; })")
    js("var s = document.querySelector('#source .scroll'); s.scrollTop = (s.scrollHeight - s.clientHeight) / 2;"
       " s.scrollLeft = s.scrollWidth - s.clientWidth;")
    wait.until(lambda d: abs(positions()[1][0] - 0.5) < 0.02 and abs(positions()[1][1] - 1) < 0.02)
    js("var c = document.querySelector('#converted .scroll'); c.scrollTop = 0;")
    wait.until(lambda d: positions()[0][0] < 0.02)
    # Unlinked, each pane keeps its own place.
    driver.find_element(By.ID, "link-scroll").click()
    js("var s = document.querySelector('#source .scroll'); s.scrollTop = s.scrollHeight;")
    time.sleep(0.5)
    check(positions()[1][0] < 0.02, "unlinked panes still follow: %r" % positions())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--import-bin", required=True)
    ap.add_argument("--fixture", required=True)
    ap.add_argument("--screenshot")
    ap.add_argument("--size", default="1500x760")
    args = ap.parse_args()

    browser = minibrowser()
    for tool, found in (("Xvfb", shutil.which("Xvfb")), ("WebKitWebDriver", shutil.which("WebKitWebDriver")),
                        ("MiniBrowser", browser)):
        if not found:
            print("SKIP: %s is not installed" % tool)
            return SKIP

    started = time.monotonic()
    tmp = tempfile.mkdtemp(prefix="lorvex-preview-")
    xvfb = None
    try:
        out = convert(os.path.abspath(args.import_bin), os.path.abspath(args.fixture), tmp)
        xvfb = Xvfb()
        os.environ["DISPLAY"] = xvfb.display
        os.environ.pop("WAYLAND_DISPLAY", None)
        os.environ["GDK_BACKEND"] = "x11"
        size = tuple(int(v) for v in args.size.split("x"))
        drive(browser, out, args.screenshot and os.path.abspath(args.screenshot), size)
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        if xvfb:
            xvfb.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    print("preview in WebKit: ok in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
