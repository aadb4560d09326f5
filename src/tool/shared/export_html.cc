// export --format html: one self-contained page of every tape with its songs, made to open
// at a million tapes. Nothing in it is fetched (its content security policy allows no
// source at all): the style sheets, screen and print, and the script are in the page.
//
// The tapes travel as data, not as rows: comments of the body (which a browser reads
// faster, and holds in less memory, than script blocks of the same text), one line a tape,
// its fields separated by tabs (number, title, artist, the twenty songs, then the fields a
// peer added), one comment for each block of tapes the writer formats, its first
// character "1" when the block holds a character at or above U+0300 and else "0". No
// field holds a tab or a line end: control characters are written as spaces (the page
// would show them as blanks anyway), and '<' and '>' are written as U+0001 and U+0002 so
// that no block can end its comment; the page turns them back. The script draws only the
// rows in view (the scroll bar spans every tape) and filters the lines as they are, each
// character of the folded filter standing for those that fold to it (case and accents
// aside), one field at a time, since a filter never holds a tab. The address may ask for a
// filter and an order: "#filter=TEXT&sort=title" ("-title" for the reverse; number, title,
// artist, side1, side2 or a peer's field in lower case); the page keeps it up to date.
// Printing prints the tapes that match, the first 20,000 at most: more rows than that
// would take the page's memory past what it needs to be shown.
//
// The page's order: the head, the table's heading, the blocks of tapes, the page's script
// right after the first block, and a last short script at the end of the body. A browser
// reads a page of a million tapes (316 MB) for about two seconds, and a script at the end
// would show nothing until then; the script after the first block takes that block in and,
// when the address asks for no filter and no order, draws its first rows (the very rows the
// whole page shows first) while the browser reads on. The last script calls
// `catalogue.complete()`: the other blocks are taken in, and only then is the scroll bar
// given its length, the count written, the address's filter and order shown, and the
// filter, the headings, the scroll and printing listened to, so that nothing acts on part
// of the tapes.
#include "tool/shared/export_html.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "layout/tape_layout.h"
#include "tool/shared/output_file.h"
#include "tool/shared/records.h"
#include "tool/shared/tool.h"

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
html, body { height: 100%; }
body { font: 14px/1.35 sans-serif; margin: 0; color: #111; display: flex; flex-direction: column; }
h1 { font-size: 1.4em; margin: .8em 1rem .3em; }
#bar { padding: .4em 1rem; }
#filter { font-size: 1em; padding: .3em .5em; width: 24em; }
#count { margin-left: 1em; color: #555; }
#view { flex: 1 1 0; min-height: 0; overflow-y: auto; margin: 0 1rem 1rem; }
#pane { position: sticky; top: 0; height: 100%; overflow: hidden; }
table { border-collapse: collapse; width: 100%; table-layout: fixed; }
th, td { border-bottom: 1px solid #ccc; padding: .35em .5em; text-align: left; vertical-align: top; overflow-wrap: anywhere; }
th { background: #eee; cursor: pointer; user-select: none; white-space: nowrap; overflow: hidden; }
th[data-key=number] { width: 4.5em; }
th[data-key=title] { width: 18%; }
th[data-key=artist] { width: 14%; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
ol { margin: 0; padding-left: 2em; }
#print { display: none; }
@media print {
  html, body { height: auto; display: block; }
  #bar, #view { display: none; }
  #print { display: block; }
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
<noscript><p>The catalogue is drawn by its script: allow scripts to see it.</p></noscript>
<div id="view" tabindex="0"><div id="pane"><table id="tapes">
<thead><tr>)";

constexpr std::string_view kMiddle = R"(</tr></thead>
<tbody></tbody>
</table></div><div id="space"></div></div>
<div id="print"></div>
)";

// The page's script, written right after the first block of tapes: it takes in what the
// page has read so far and draws its first rows while the browser reads the rest; the last
// script of the body calls `catalogue.complete()`.
constexpr std::string_view kScript = R"(<script>
"use strict";
const catalogue = (function () {
  const kRowPixels = 40;   // the scroll bar's length of a tape, while the catalogue is small
  const kMostPixels = 8e6; // the scroll bar's length at most (browsers bound an element's height)
  const kPrintedMost = 20000;
  const fold = (s) => {
    const lower = s.toLowerCase();
    if (!/[^\x00-\x7f]/.test(lower)) return lower;
    return lower.replace(/[^\x00-\x7f]+/g, (run) => run.normalize("NFD").replace(/[\u0300-\u036f]/g, "")
      .replace(/[\u00df\u00e6\u0153]/g, (c) => (c === "\u00df" ? "ss" : c === "\u00e6" ? "ae" : "oe")));
  };
  const starts = (text) => {
    const at = [0];
    for (let p = text.indexOf("\n"); p >= 0; p = text.indexOf("\n", p + 1)) at.push(p + 1);
    return Float64Array.from(at);
  };
  // The blocks of tapes, the comments of the page's body: their text and where each line
  // starts. A block is searched as it is, not through a folded copy of it (which would
  // double the page's memory): see `Search`.
  const blocks = [];
  let tapes = 0;
  // Takes in the blocks the page has read since the last call; each comment is removed
  // once taken in.
  function takeIn() {
    const comments = [];
    for (let node = document.body.firstChild; node; node = node.nextSibling)
      if (node.nodeType === Node.COMMENT_NODE) comments.push(node);
    for (const comment of comments) {
      // "1" first: the block may hold a character at or above U+0300, or a letter that
      // folds to two (see `plain`).
      const wide = comment.data.charCodeAt(0) === 0x31, text = comment.data.slice(1);
      comment.remove();
      const start = starts(text);
      blocks.push({ first: tapes, text, start, wide, folded: null, fstart: null });
      tapes += start.length - 1;
    }
  }
  const blockOf = (i) => {
    let low = 0, high = blocks.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (blocks[mid].first <= i) low = mid; else high = mid - 1;
    }
    return blocks[low];
  };
  const shown = (s) =>
    s.includes("\x01") || s.includes("\x02") ? s.replaceAll("\x01", "<").replaceAll("\x02", ">") : s;
  // Fields first .. first + count - 1 of tape i, as they are stored (tabs between).
  const span = (i, first, count) => {
    const b = blockOf(i), line = i - b.first, end = b.start[line + 1] - 1;
    let p = b.start[line];
    for (let k = 0; k < first; k++) {
      const tab = b.text.indexOf("\t", p);
      if (tab < 0 || tab >= end) return "";
      p = tab + 1;
    }
    let e = p;
    for (let k = 0; k < count; k++) {
      const tab = b.text.indexOf("\t", e);
      if (tab < 0 || tab >= end) {
        e = end;
        break;
      }
      e = k + 1 < count ? tab + 1 : tab;
    }
    return b.text.slice(p, e);
  };
  const fieldsOf = (i) => {
    const b = blockOf(i), line = i - b.first;
    return b.text.slice(b.start[line], b.start[line + 1] - 1).split("\t").map(shown);
  };

  const heads = Array.from(document.querySelectorAll("#tapes thead th"));
  const columns = heads.map((th, c) => ({
    key: th.dataset.key,
    numeric: th.dataset.type === "number",
    first: c < 3 ? c : c === 3 ? 3 : c === 4 ? 13 : c + 18,
    count: c === 3 || c === 4 ? 10 : 1,
  }));
  function row(i) {
    const f = fieldsOf(i);
    const tr = document.createElement("tr");
    for (const column of columns) {
      const td = tr.insertCell();
      if (column.numeric) td.className = "num";
      if (column.count === 1) {
        td.textContent = f[column.first] || "";
        continue;
      }
      const ol = document.createElement("ol");
      for (let s = 0; s < column.count; s++) {
        const song = f[column.first + s];
        if (!song) continue;
        const li = document.createElement("li");
        li.value = s + 1;
        li.textContent = song;
        ol.append(li);
      }
      td.append(ol);
    }
    return tr;
  }

  // A folded filter sought in the blocks as they are: each of its characters stands for the
  // characters that fold to it (a letter for its capitals and accented forms), so that a
  // place matches where the folded text would hold the filter. A block holding a character
  // that folds to none or to several (a combining accent) is searched in a folded copy made
  // for it alone. A capital sigma folds to a final sigma at a word's end.
  let foldsTo = null;  // folded character -> the characters that fold to it
  let odd = null;      // the characters that fold to none or several
  function learnFolds() {
    foldsTo = new Map();
    const odds = [];
    for (let c = 0; c < 0x3000; c++) {
      if (c >= 0xd800 && c < 0xe000) continue;
      const ch = String.fromCharCode(c), f = fold(ch);
      if (f.length !== 1) {
        odds.push(ch);
        continue;
      }
      if (!foldsTo.has(f)) foldsTo.set(f, [f]);
      if (ch !== f) foldsTo.get(f).push(ch);
    }
    foldsTo.get("\u03c2").push("\u03a3");
    const escaped = (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0");
    odd = new RegExp("[" + odds.map(escaped).join("") + "]");
  }
  function search(want, flags) {
    if (!foldsTo) learnFolds();
    const escaped = (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0");
    const source = Array.from(want, (c) => "[" + (foldsTo.get(c) || [c]).map(escaped).join("") + "]").join("");
    return new RegExp(source, flags);
  }
  // Whether the block is searched as it is; every character that folds to none or several
  // is at or above U+0300 or one of the letters that fold to two (ß, æ, œ and their
  // capitals), and only a block marked wide may hold one.
  function plain(b) {
    if (b.folded === null) {
      b.folded = b.wide && odd.test(b.text) ? fold(b.text) : false;
      if (b.folded) b.fstart = starts(b.folded);
    }
    return !b.folded;
  }
  // The tapes with the folded filter in one of their fields, in record order.
  function matching(want) {
    const found = new Uint32Array(tapes);
    let k = 0;
    const sought = search(want, "g");
    for (const b of blocks) {
      let line = 0;
      if (plain(b)) {
        sought.lastIndex = 0;
        for (let m = sought.exec(b.text); m !== null; m = sought.exec(b.text)) {
          while (b.start[line + 1] <= m.index) line++;
          found[k++] = b.first + line;
          sought.lastIndex = b.start[line + 1];
        }
        continue;
      }
      for (let p = b.folded.indexOf(want); p >= 0; p = b.folded.indexOf(want, b.fstart[line + 1])) {
        while (b.fstart[line + 1] <= p) line++;
        found[k++] = b.first + line;
      }
    }
    return found.subarray(0, k);
  }
  // The same among tapes that have a part of it in a field, in record order: while a word
  // is typed, each key looks again only at the tapes the keys before it took.
  function narrowed(among, want) {
    const found = new Uint32Array(among.length);
    let k = 0, at = 0;
    const sought = search(want, "");
    for (const t of among) {
      while (at + 1 < blocks.length && blocks[at + 1].first <= t) at++;
      const b = blocks[at], line = t - b.first;
      if (plain(b)) {
        if (sought.test(b.text.slice(b.start[line], b.start[line + 1]))) found[k++] = t;
      } else if (b.folded.slice(b.fstart[line], b.fstart[line + 1]).includes(want)) {
        found[k++] = t;
      }
    }
    return found.subarray(0, k);
  }
  const upTo = (n) => new Uint32Array(n).map((_, i) => i);
  let every = null;  // every tape, in record order, once the page is read whole
  const orders = new Map();  // the ascending order of each column sorted by
  const collator = new Intl.Collator();
  // Each value's rank among the distinct values (equal ones, as `compare` sees them, alike):
  // a catalogue repeats its titles and artists, so there are fewer of them to compare.
  function ranks(values, compare) {
    const distinct = Array.from(new Set(values)).sort(compare);
    const rank = new Map();
    let r = 0;
    distinct.forEach((v, j) => {
      if (j > 0 && compare(distinct[j - 1], v) !== 0) r++;
      rank.set(v, r);
    });
    return Float64Array.from(values, (v) => rank.get(v));
  }
  function ascending(c) {
    if (orders.has(c)) return orders.get(c);
    const column = columns[c];
    const values = new Array(tapes);
    for (let i = 0; i < tapes; i++) {
      const text = span(i, column.first, column.count);
      values[i] = column.numeric ? parseFloat(text) || 0 : shown(text);
    }
    const rank = ranks(values, column.numeric ? (a, b) => a - b : collator.compare);
    let sorted;
    const kTapesPacked = 2097152;  // rank and tape in one number, exact below 2 ** 53
    if (tapes <= kTapesPacked) {
      const packed = Float64Array.from(rank, (r, i) => r * kTapesPacked + i).sort();
      sorted = Uint32Array.from(packed, (p) => p % kTapesPacked);
    } else {
      sorted = Uint32Array.from(Array.from(every).sort((a, b) => rank[a] - rank[b] || a - b));
    }
    orders.set(c, sorted);
    return sorted;
  }

  const box = document.getElementById("filter");
  const count = document.getElementById("count");
  const view = document.getElementById("view");
  const pane = document.getElementById("pane");
  const space = document.getElementById("space");
  const table = document.getElementById("tapes");
  const body = table.tBodies[0];
  let want = null;     // the folded filter
  let hits = null;     // the tapes it takes, in record order
  let sortBy = null;   // { column, up }
  let list = null;     // the tapes shown, in their order
  let unit = kRowPixels;
  let whole = false;   // the page is read whole: the scroll bar may span the tapes

  function draw() {
    const n = list.length;
    unit = Math.min(kRowPixels, kMostPixels / Math.max(n, 1));
    const first = Math.max(0, Math.min(n - 1, Math.floor(view.scrollTop / unit)));
    const height = pane.clientHeight;
    body.replaceChildren();
    let next = first, back = first;
    while (next < n && table.offsetHeight < height) body.append(row(list[next++]));
    // Toward the end the rows before are added while they fit whole, so that the last tape
    // stands in view rather than below it.
    while (back > 0 && table.offsetHeight < height) {
      const added = row(list[--back]);
      body.prepend(added);
      if (next === n && table.offsetHeight > height && body.rows.length > 1) {
        added.remove();
        back++;
        break;
      }
    }
    const length = !whole || (back === 0 && next === n) ? "0px" : n * unit + "px";
    if (space.style.height !== length) space.style.height = length;
  }
  let drawing = false;
  function scrolled() {
    if (drawing) return;
    drawing = true;
    requestAnimationFrame(() => {
      drawing = false;
      draw();
    });
  }

  function remember() {
    const asked = new URLSearchParams();
    if (box.value.trim() !== "") asked.set("filter", box.value.trim());
    if (sortBy) asked.set("sort", (sortBy.up ? "" : "-") + columns[sortBy.column].key);
    const hash = asked.toString();
    try {
      history.replaceState(null, "", hash ? "#" + hash : location.pathname + location.search);
    } catch (e) {
      // an address that cannot be rewritten keeps its old fragment
    }
  }
  // The filter as the tapes' lines are searched for it.
  const foldedFilter = (filter) =>
    fold(filter.replace(/[\x00-\x1f\x7f]/g, " ").trim()).replaceAll("<", "\x01").replaceAll(">", "\x02");
  function show() {
    const folded = foldedFilter(box.value);
    if (folded !== want) {
      // Looking again at few tapes is cheaper than a look at them all; at many, the other way.
      const again = want && folded.includes(want) && hits.length < tapes / 2;
      hits = folded === "" ? every : again ? narrowed(hits, folded) : matching(folded);
      want = folded;
    }
    if (sortBy === null) {
      list = hits;
    } else {
      const order = ascending(sortBy.column);
      if (hits === every) {
        list = order.slice();
      } else {
        const taken = new Uint8Array(tapes);
        for (const t of hits) taken[t] = 1;
        list = new Uint32Array(hits.length);
        let k = 0;
        for (const t of order) if (taken[t]) list[k++] = t;
      }
      if (!sortBy.up) list.reverse();
    }
    heads.forEach((h, c) => {
      if (sortBy && sortBy.column === c) h.setAttribute("aria-sort", sortBy.up ? "ascending" : "descending");
      else h.removeAttribute("aria-sort");
    });
    count.textContent = list.length + " of " + tapes + " tapes";
    document.body.dataset.shown = String(list.length);
    view.scrollTop = 0;
    draw();
  }
  // The filter and the order the address asks for.
  function asked() {
    const asked = new URLSearchParams(location.hash.slice(1));
    const sort = asked.get("sort") || "";
    const c = columns.findIndex((column) => column.key === sort.replace(/^-/, ""));
    return { filter: asked.get("filter") || "", sortBy: c < 0 ? null : { column: c, up: !sort.startsWith("-") } };
  }
  function fromAddress() {
    const address = asked();
    box.value = address.filter;
    sortBy = address.sortBy;
    show();
  }
  const printed = document.getElementById("print");
  function beforePrint() {
    const all = document.createElement("table");
    all.append(table.tHead.cloneNode(true));
    const rows = all.createTBody();
    const n = Math.min(list.length, kPrintedMost);
    for (let j = 0; j < n; j++) rows.append(row(list[j]));
    printed.replaceChildren(all);
    if (n < list.length) {
      const note = document.createElement("p");
      note.textContent = "The first " + n + " of " + list.length + " tapes; filter the catalogue to print the others.";
      printed.append(note);
    }
  }

  // The page read whole: the rest of its blocks taken in, the rows the address asks for
  // shown, and only now is anything listened to (a scroll, a key or a print before would
  // act on part of the tapes).
  function complete() {
    takeIn();
    every = upTo(tapes);
    whole = true;
    view.addEventListener("scroll", scrolled);
    addEventListener("resize", draw);
    heads.forEach((th, c) => {
      th.addEventListener("click", () => {
        sortBy = { column: c, up: !(sortBy && sortBy.column === c && sortBy.up) };
        show();
        remember();
      });
    });
    box.addEventListener("input", () => {
      show();
      remember();
    });
    addEventListener("hashchange", fromAddress);
    addEventListener("beforeprint", beforePrint);
    addEventListener("afterprint", () => printed.replaceChildren());
    fromAddress();
  }

  // The first block, while the browser reads the rest: its first rows are those the whole
  // page shows first when the address asks for every tape in record order (and else none
  // are drawn yet). The scroll bar and the count wait for the whole.
  takeIn();
  const address = asked();
  if (address.sortBy === null && foldedFilter(address.filter) === "") {
    list = upTo(tapes);
    draw();
  }
  return { complete };
})();
</script>
)";

// The last of the body: the page is read whole.
constexpr std::string_view kEnd = R"(<script>catalogue.complete();</script>
</body>
</html>
)";

// A field's text as the page's data holds it: no control character (they would end a
// field or a line), '<' as U+0001.
void append_data_text(std::string& out, std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f)
      out += ' ';
    else if (c == '<')
      out += '\x01';
    else if (c == '>')
      out += '\x02';
    else
      out += c;
  }
}

// Whether the UTF-8 text holds a character at or above U+0300 (a lead byte of 0xCC or
// more), eight bytes a step.
bool beyond_latin(std::string_view text) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu, highs = 0x8080808080808080u;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t x = 0;
    std::memcpy(&x, text.data() + i, 8);
    // A byte's high bit stays here when it is set and its low seven bits are 0x4C or more.
    if ((((x & low7) + 0x34 * (highs >> 7)) & x & highs) != 0) return true;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0xCC) return true;
  return false;
}

// Whether the page must search a block holding the UTF-8 text in a folded copy: the text
// holds a character that folds to none or to several, one at or above U+0300 or one of the
// letters below it that fold to two (ß, æ, Æ, œ, Œ).
bool wants_folded_copy(std::string_view text) {
  if (beyond_latin(text)) return true;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != 0xC3 && c != 0xC5) continue;
    const unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if (c == 0xC3 ? next == 0x9F || next == 0xA6 || next == 0x86 : next == 0x93 || next == 0x92)
      return true;
  }
  return false;
}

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

}  // namespace

void export_html(Table& table, const std::vector<long>& records, Output& out) {
  const TextCodec code_page(table.language_driver());
  // The fields of a line: number, title, artist, the songs, then the fields a peer added.
  std::vector<int> fields = {table.field("TNUM"), table.field("TITLE"), table.field("STAR")};
  for (std::string_view song : tapes::songs) fields.push_back(table.field(song));
  std::vector<int> extra;
  for (int f = 0; f < table.field_count(); ++f)
    if (std::find(fields.begin(), fields.end(), f) == fields.end()) extra.push_back(f);
  fields.insert(fields.end(), extra.begin(), extra.end());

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
  html += kMiddle;
  bool script_written = false;
  write_in_blocks(
      records, "export",
      [&](long n, std::string& block) {
        // A block starts with its mark, set once one of its tapes holds a wide character.
        if (block.empty()) block += '0';
        const size_t start = block.size();
        thread_local std::string text;
        for (size_t i = 0; i < fields.size(); ++i) {
          if (i > 0) block += '\t';
          if (fields[i] < 0) continue;
          text.clear();
          field_text_of(table, n, fields[i], code_page, text);
          append_data_text(block, text);
        }
        block += '\n';
        if (block[0] == '0' && wants_folded_copy(std::string_view(block).substr(start)))
          block[0] = '1';
      },
      [&](std::string_view block) {
        out.write("<!--");
        out.write(block);
        out.write("-->\n");
        if (!script_written) out.write(kScript);
        script_written = true;
      });
  if (!script_written) out.write(kScript);
  out.write(kEnd);
}

}  // namespace tool
