// The style sheets of the preview pages, written inline into each page.

#include "convert/preview/page_style.h"

namespace lorvex {

// The class names tie this sheet to the code: r-high, r-mid and r-low are what rating_class
// returns, and lv-m, lv-d and lv-i what level_class returns. Renaming one side alone leaves badges
// without a background, white text included. The level colours here need .lvb beside the level
// class, so the same lv-m fills a badge in the list, while the page's own sheet uses it to outline
// a cell, a legend swatch or a widget. A page puts this sheet first, so that later sheets can
// refine it.
const char* const kPreviewBaseCss = R"CSS(
body{margin:0;padding:12px 16px 40px;font:13px/1.5 "Microsoft YaHei","PingFang SC","Noto Sans CJK SC","Noto Sans",sans-serif;color:#202124;background:#f6f7f9}
h1{font-size:18px;margin:0 0 4px}
h2{font-size:15px;margin:0 0 6px}
h2 small,h1 small{font-weight:normal;color:#5f6368;font-size:12px;margin-left:6px}
a{color:#1a73e8;text-decoration:none}
a:hover{text-decoration:underline}
.meta{margin:0 0 6px;color:#3c4043}
.meta .sep{color:#bdc1c6;margin:0 6px}
.badge{display:inline-block;padding:0 7px;border-radius:9px;font-size:12px;line-height:18px;color:#fff;white-space:nowrap}
.r-high{background:#188038}
.r-mid{background:#e37400}
.r-low{background:#c5221f}
.r-fail{background:#5f6368}
.r-skip{background:#9aa0a6}
.lvb{display:inline-block;min-width:3em;text-align:center;border-radius:3px;font-size:12px;color:#fff;padding:0 4px}
.lvb.lv-m{background:#d93025}
.lvb.lv-d{background:#e37400}
.lvb.lv-i{background:#1a73e8}
.list{border-collapse:collapse;width:100%;background:#fff;border:1px solid #e0e0e0}
.list th{background:#f1f3f4;font-weight:600;text-align:left;padding:4px 8px;border-bottom:1px solid #dadce0;white-space:nowrap}
.list td{padding:3px 8px;border-bottom:1px solid #eee;vertical-align:top}
.list td.n{text-align:right;font-variant-numeric:tabular-nums}
.none{color:#5f6368}
section{margin-top:16px}
)CSS";

// The default cell borders sit inside :where(), which adds no weight, so a rule with a single
// class beats them and a cell's own border shows. The header layers are ordered by z-index: the
// corner at 3 covers the column heads at 2, which cover the row heads at 1 when both scroll. An
// element has one outline, so the dashed one for moved or widened cells applies only without a
// finding level. A moved cell with a manual finding shows the solid red outline and keeps its
// purple corner. Negative offsets draw cell outlines inward, where neighbours don't cover them.
const char* const kPreviewPageCss = R"CSS(
.legend{margin:0 0 10px;color:#5f6368;font-size:12px}
.legend span.k{display:inline-block;margin-right:12px;white-space:nowrap}
.sw{display:inline-block;width:14px;height:10px;vertical-align:-1px;margin-right:3px;background:#fff;border:1px solid #bdc1c6}
.sw.lv-m{outline:2px solid #d93025;outline-offset:-2px}
.sw.lv-d{outline:2px solid #e37400;outline-offset:-2px}
.sw.lv-i{outline:2px solid #1a73e8;outline-offset:-2px}
.sw.mv{outline:2px dashed #8e24aa;outline-offset:-2px}
.sw.wd{outline:2px dashed #188038;outline-offset:-2px}
.sw.rm{background:repeating-linear-gradient(135deg,#fce8e6 0 3px,#fff 3px 6px)}
.panes{display:flex;gap:12px;align-items:flex-start}
.pane{flex:1 1 0;min-width:0}
.scroll{overflow:auto;max-height:78vh;border:1px solid #c4c7c5;background:#fff}
table.grid{border-collapse:collapse;table-layout:fixed;background:#fff}
table.grid td{overflow:hidden;white-space:nowrap;text-overflow:ellipsis;padding:0 2px;font-size:9pt;line-height:1.15;vertical-align:middle}
:where(.pane-s table.grid) td{border:1px dotted #d3d6da}
:where(.pane-c table.grid) td{border:1px solid #000}
table.grid th{background:#f1f3f4;color:#5f6368;font-weight:normal;font-size:8pt;border:1px solid #dadce0;padding:0 2px;overflow:hidden;white-space:nowrap}
table.grid thead th{position:sticky;top:0;z-index:2;height:16px}
table.grid tbody th{position:sticky;left:0;z-index:1}
table.grid th.corner{left:0;z-index:3}
table.grid th.rm,table.grid tr.rm th{color:#c5221f;text-decoration:line-through;background:#fce8e6}
table.grid col.rm,table.grid tr.rm{background:repeating-linear-gradient(135deg,#fce8e6 0 3px,#fff 3px 6px)}
table.grid col.gap{width:12pt}
table.grid tr.gap{height:8pt}
table.grid tr.gap td,table.grid td.gap{background:#f1f3f4;border-style:dotted}
table.grid th.gap,table.grid tr.gap th{color:#80868b}
td.a-l{text-align:left}
td.a-c{text-align:center}
td.a-r{text-align:right}
td.lv-m{outline:2px solid #d93025;outline-offset:-2px}
td.lv-d{outline:2px solid #e37400;outline-offset:-2px}
td.lv-i{outline:2px solid #1a73e8;outline-offset:-2px}
td.mv{background-image:linear-gradient(135deg,#8e24aa 0 6px,transparent 6px)}
td.wd{background-image:linear-gradient(135deg,#188038 0 6px,transparent 6px)}
td.mv:not(.lv-m):not(.lv-d):not(.lv-i){outline:2px dashed #8e24aa;outline-offset:-2px}
td.wd:not(.lv-m):not(.lv-d):not(.lv-i){outline:2px dashed #188038;outline-offset:-2px}
td.hl{box-shadow:inset -5px 5px 0 -3px #f9ab00}
td:target,.qc:target{animation:flash 1s ease-in-out 3;box-shadow:inset 0 0 0 3px #1a73e8}
@keyframes flash{50%{background-color:#d2e3fc}}
.eq{color:#9aa0a6;margin-right:1px}
.ds{color:#0b57d0}
.ex{color:#188038;font-weight:bold;margin-left:2px}
.pm{color:#00897b;font-weight:bold}
.cut{margin:4px 0;color:#c5221f;font-size:12px}
.qform{position:relative;background:#f8f9fa;border-bottom:1px dashed #bdc1c6;min-width:100%}
.qc{position:absolute;box-sizing:border-box;display:flex;align-items:center;gap:4px;padding:0 3px;overflow:hidden;white-space:nowrap;font-size:12px;border:1px solid #dadce0;background:#fff;border-radius:3px}
.qc.qt-text{border-color:transparent;background:transparent}
.qc.lv-m{outline:2px solid #d93025;outline-offset:-1px}
.qc.lv-d{outline:2px solid #e37400;outline-offset:-1px}
.qc.lv-i{outline:2px solid #1a73e8;outline-offset:-1px}
.ql{color:#3c4043}
.qw{flex:1;min-width:0;overflow:hidden;text-overflow:ellipsis;border:1px solid #dadce0;border-radius:3px;padding:0 3px;color:#80868b;background:#fff}
.qb{background:#1a73e8;color:#fff;border-radius:3px;padding:0 10px;margin:auto}
.params code{margin-right:8px}
.layout li{margin:1px 0}
.layout h3{font-size:13px;margin:10px 0 4px}
.layout h3 small{font-weight:normal;color:#5f6368;margin-left:6px}
ul.styles{list-style:none;padding-left:16px}
details summary{cursor:pointer}
details summary small{color:#5f6368;margin-left:6px}
details .cells{margin:2px 0 4px 14px}
label.link{display:inline-block;margin:0 0 6px;font-size:12px;color:#3c4043;cursor:pointer}
)CSS";

// These rules build on .list from the base sheet, so the base has to be on the page as well. The
// raw string literal passes the backslash through unchanged, and CSS itself then reads \2195 as
// the up-down arrow behind a sortable heading. In an ordinary literal C++ would take it as an
// escape of its own. Turning off text selection keeps repeated clicks on such a heading from
// marking its words, and break-all lets a long name without spaces wrap instead of stretching the
// table.
const char* const kPreviewIndexCss = R"CSS(
.totals{margin:0 0 10px}
.totals a{margin-right:10px}
.list td.name{word-break:break-all}
.list tr.fail td{background:#fafafa}
.list td.err{color:#c5221f}
th.sortable{cursor:pointer;user-select:none}
th.sortable:after{content:" \2195";color:#9aa0a6;font-weight:normal}
.hint{color:#5f6368;font-size:12px;margin:4px 0 0}
)CSS";

}  // namespace lorvex
