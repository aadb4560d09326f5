// export --format html: one self-contained page of every tape with its songs. Nothing in
// it is fetched (its content security policy allows no source at all): the style sheets,
// screen and print, and the script that filters and sorts are in the page. The filter
// matches any field ignoring case and accents. The address may ask for a filter and an
// order: "#filter=TEXT&sort=title" ("-title" for the reverse; number, title, artist).
#include <cctype>
#include <string>

#include "layout/tape_layout.h"
#include "tool/commands.h"
#include "tool/output_file.h"
#include "tool/records.h"
#include "tool/tool.h"

namespace tool {
namespace {

constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>SpoolChronicle catalogue</title>
<style>
body { font: 14px/1.35 sans-serif; margin: 1.5em; color: #111; }
h1 { font-size: 1.4em; margin: 0 0 .6em; }
#bar { position: sticky; top: 0; background: #fff; padding: .4em 0; }
#filter { font-size: 1em; padding: .3em .5em; width: 24em; }
#count { margin-left: 1em; color: #555; }
table { border-collapse: collapse; width: 100%; }
th, td { border-bottom: 1px solid #ccc; padding: .35em .5em; text-align: left; vertical-align: top; }
th { background: #eee; cursor: pointer; user-select: none; white-space: nowrap; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
ol { margin: 0; padding-left: 2em; }
.side { font-size: .85em; color: #555; }
tr[hidden] { display: none; }
@media print {
  #bar { display: none; }
  body { margin: 0; font-size: 10pt; }
  th { background: none; cursor: auto; }
  th::after { content: none !important; }
  tr { break-inside: avoid; }
}
</style>
</head>
<body>
<h1>SpoolChronicle catalogue</h1>
<div id="bar"><input id="filter" type="search" placeholder="Filter: any field, any case, any accents" aria-label="Filter"><span id="count"></span></div>
<table id="tapes">
<thead><tr>)";

constexpr std::string_view kTail = R"(</tbody>
</table>
<script>
"use strict";
(function () {
  const fold = (s) => s.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
  const body = document.querySelector("#tapes tbody");
  const rows = Array.from(body.rows);
  const keys = rows.map((r) => fold(r.textContent));
  const box = document.getElementById("filter");
  const count = document.getElementById("count");
  function filter() {
    const want = fold(box.value.trim());
    let shown = 0;
    rows.forEach((r, i) => {
      const hit = want === "" || keys[i].includes(want);
      r.hidden = !hit;
      if (hit) shown++;
    });
    count.textContent = shown + " of " + rows.length + " tapes";
    document.body.dataset.shown = String(shown);
  }
  const heads = Array.from(document.querySelectorAll("#tapes thead th"));
  heads.forEach((th, column) => {
    th.addEventListener("click", () => {
      const up = th.getAttribute("aria-sort") !== "ascending";
      heads.forEach((h) => h.removeAttribute("aria-sort"));
      th.setAttribute("aria-sort", up ? "ascending" : "descending");
      const numeric = th.dataset.type === "number";
      const value = (r) => r.cells[column].textContent;
      const order = rows.map((r, i) => i).sort((a, b) => {
        const x = value(rows[a]), y = value(rows[b]);
        let c = numeric ? (parseFloat(x) || 0) - (parseFloat(y) || 0) : x.localeCompare(y);
        if (c === 0) c = a - b;
        return up ? c : -c;
      });
      order.forEach((i) => body.appendChild(rows[i]));
    });
  });
  box.addEventListener("input", filter);
  const asked = new URLSearchParams(location.hash.slice(1));
  if (asked.has("filter")) box.value = asked.get("filter");
  filter();
  const sort = asked.get("sort") || "";
  const by = heads.find((h) => h.dataset.key === sort.replace(/^-/, ""));
  if (by) {
    by.click();
    if (sort.startsWith("-")) by.click();
  }
})();
</script>
</body>
</html>
)";

void escape(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

bool is_song(std::string_view name) {
  for (std::string_view song : tapes::songs)
    if (song == name) return true;
  return false;
}

}  // namespace

void export_html(Table& table, const std::vector<long>& records, Output& out) {
  const TextCodec code_page(table.language_driver());
  const int number = table.field("TNUM"), title = table.field("TITLE"), star = table.field("STAR");
  // The fields a peer added, shown after the songs.
  std::vector<int> extra;
  for (int f = 0; f < table.field_count(); ++f) {
    const std::string& name = table.field_spec(f).name;
    if (f != number && f != title && f != star && !is_song(name)) extra.push_back(f);
  }
  std::string& html = out.buffer();
  html += kHead;
  html +=
      "<th data-type=\"number\" data-key=\"number\">No.</th><th data-key=\"title\">Title</th>"
      "<th data-key=\"artist\">Artist</th><th data-key=\"side1\">Side one</th>"
      "<th data-key=\"side2\">Side two</th>";
  for (int f : extra) {
    std::string key = table.field_spec(f).name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    html += is_numeric(table.field_spec(f)) ? "<th data-type=\"number\"" : "<th";
    html += " data-key=\"";
    escape(html, key);
    html += "\">";
    escape(html, table.field_spec(f).name);
    html += "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  std::string text;
  const auto cell = [&](int field, const char* open) {
    text.clear();
    field_text(table, field, code_page, text);
    html += open;
    escape(html, text);
    html += "</td>";
  };
  const auto side = [&](size_t first) {
    html += "<td><ol>";
    for (size_t i = first; i < first + 10; ++i) {
      text.clear();
      field_text(table, table.field(tapes::songs[i]), code_page, text);
      if (text.empty()) continue;
      html += "<li value=\"" + std::to_string(i - first + 1) + "\">";
      escape(html, text);
      html += "</li>";
    }
    html += "</ol></td>";
  };
  Progress progress("export", static_cast<long>(records.size()));
  long done = 0;
  for (long n : records) {
    table.go_to(n);
    html += "<tr>";
    cell(number, "<td class=\"num\">");
    cell(title, "<td>");
    cell(star, "<td>");
    side(0);
    side(10);
    for (int f : extra) cell(f, is_numeric(table.field_spec(f)) ? "<td class=\"num\">" : "<td>");
    html += "</tr>\n";
    out.maybe_flush();
    progress.step(++done);
  }
  html += kTail;
}

}  // namespace tool
