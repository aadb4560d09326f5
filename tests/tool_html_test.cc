// export --format html in a real browser: Debian's chromium, headless, loads the page
// without a console message, and its filter and sort (asked for through the address)
// show exactly the tapes they must: the count of them, and the rows drawn in view.
// Skipped when no chromium is found (SPOOL_CHROMIUM names one; else chromium on PATH).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dbf_builder.h"
#include "dbf_peer.h"
#include "table_support.h"

namespace {

using table_testing::fixture;
using table_testing::read_bytes;
using table_testing::run_command;
using table_testing::TempDir;

std::string chromium() {
  if (const char* set = std::getenv("SPOOL_CHROMIUM"); set != nullptr && *set != 0) return set;
  for (const char* name : {"chromium", "chromium-browser"}) {
    const std::string found = run_command(std::string("command -v ") + name);
    if (!found.empty() && found.find("exit") == std::string::npos)
      return found.substr(0, found.find('\n'));
  }
  return "";
}

struct Page {
  std::string dom;
  std::string console;  // the browser's console lines
};

// Headless, with nothing from the network, on an empty profile of its own.
std::string headless_flags(const TempDir& dir) {
  static std::atomic<int> runs{0};
  const std::string profile = dir.file("profile-" + std::to_string(++runs));
  std::filesystem::create_directories(profile);
  return " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
         " --disable-component-update --disable-sync --user-data-dir=" +
         profile + (geteuid() == 0 ? " --no-sandbox" : "");
}

Page load(const std::string& browser, const TempDir& dir, const std::string& url) {
  const std::string flags =
      headless_flags(dir) + " --enable-logging=stderr --v=0 --window-size=1200,2400";
  const std::string err = dir.file("console-" + std::to_string(std::hash<std::string>()(url)));
  Page page;
  page.dom = run_command("(" + browser + flags + " --dump-dom '" + url + "' 2>" + err + ")");
  for (const std::string& line : {read_bytes(err)}) {
    std::smatch m;
    std::string rest = line;
    while (std::regex_search(rest, m, std::regex(".*:CONSOLE[^\n]*"))) {
      page.console += m.str() + "\n";
      rest = m.suffix();
    }
  }
  return page;
}

// Loads the pages a few at a time.
std::vector<Page> load_all(const std::string& browser, const TempDir& dir,
                           const std::vector<std::string>& urls) {
  std::vector<Page> pages(urls.size());
  constexpr size_t kAtOnce = 4;
  for (size_t first = 0; first < urls.size(); first += kAtOnce) {
    std::vector<std::future<Page>> loading;
    for (size_t i = first; i < std::min(urls.size(), first + kAtOnce); ++i)
      loading.push_back(std::async(std::launch::async, load, browser, std::cref(dir), urls[i]));
    for (size_t i = 0; i < loading.size(); ++i) pages[first + i] = loading[i].get();
  }
  return pages;
}

std::string export_page(const TempDir& dir) {
  const std::string page = dir.file("tapes.html");
  EXPECT_EQ(run_command(std::string(SPOOL_TOOL) + " export -C " + dir.path() +
                        " --format html -o " + page),
            "");
  return page;
}

// The text of the page printed to PDF (chromium sends it the print events), or "" when
// pdftotext is missing.
std::string printed_text(const std::string& browser, const TempDir& dir, const std::string& url) {
  if (run_command("command -v pdftotext").empty()) return "";
  const std::string pdf = dir.file("printed.pdf");
  run_command("(" + browser + headless_flags(dir) + " --print-to-pdf=" + pdf + " '" + url +
              "' 2>/dev/null)");
  return run_command("pdftotext '" + pdf + "' -");
}

// The titles of the rows the page shows, in their order.
std::vector<std::string> shown_titles(const std::string& dom) {
  std::vector<std::string> titles;
  const std::regex row("<tr>(<td class=\"num\">[^<]*</td>)<td>([^<]*)</td>");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), row); it != std::sregex_iterator();
       ++it)
    titles.push_back((*it)[2]);
  return titles;
}

TEST(ToolHtml, FilterAndSortInChromium) {
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "no chromium";
  TempDir dir;
  std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"), dir.file("KESTREL.DAT"));
  const std::string page = export_page(dir);
  const std::string html = read_bytes(page);
  for (const char* outside : {"http:", "https:", "src=", "href=", "url("})
    EXPECT_EQ(html.find(outside), std::string::npos) << "the page names nothing outside itself";
  EXPECT_NE(html.find("@media print"), std::string::npos);

  struct Case {
    const char* fragment;
    std::vector<std::string> titles;
  };
  const std::vector<std::string> none;
  const Case cases[] = {
      {"",
       {"Café Nights", "╔═ Box Set ═╗", "Summer Hits", "Summer Hits", "",
        "The Thirty Character Title Xyz", "lower case title", ""}},
      {"#filter=CAFE", {"Café Nights"}},
      {"#filter=fr%C3%A8res", {"Café Nights"}},  // the artist, accent and case aside
      {"#filter=beach%20song", {"Summer Hits"}},
      {"#filter=gone%20tomorrow", none},  // marked deleted: not exported
      {"#filter=summer&sort=-number", {"Summer Hits", "Summer Hits"}},
      {"#filter=e&sort=title",
       {"╔═ Box Set ═╗", "Café Nights", "lower case title", "Summer Hits", "Summer Hits",
        "The Thirty Character Title Xyz"}},
  };
  std::vector<std::string> urls;
  for (const Case& k : cases) urls.push_back("file://" + page + k.fragment);
  const std::vector<Page> pages = load_all(browser, dir, urls);
  for (size_t i = 0; i < pages.size(); ++i) {
    const Case& k = cases[i];
    const Page& p = pages[i];
    EXPECT_EQ(p.console, "") << k.fragment;
    EXPECT_EQ(shown_titles(p.dom), k.titles) << k.fragment << "\n" << p.dom.substr(0, 400);
    EXPECT_NE(p.dom.find("data-shown=\"" + std::to_string(k.titles.size()) + "\""),
              std::string::npos)
        << k.fragment;
  }
}

// A thousand tapes, more than the view holds: the page draws the rows in view, counts
// every tape it takes, and matches a filter inside one field only. Titles that look like
// markup stay text.
TEST(ToolHtml, ThousandTapesFilteredPerField) {
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "no chromium";
  std::vector<testing_dbf::Record> records(1000);
  for (size_t i = 0; i < records.size(); ++i) {
    auto& v = records[i].values;
    v["TNUM"] = std::to_string(i + 1);
    v["TITLE"] = "Tape " + std::to_string(i + 1);
    v["STAR"] = "Artist " + std::to_string(i % 7);
    v["SS11"] = "Song " + std::to_string(i);
  }
  records[10].values["TITLE"] = "My Wild Radio";
  records[10].values["SS12"] = "Valley Valley Song";
  records[20].values["TITLE"] = "<b>x</b>";
  records[30].values["TITLE"] = "</script><!--<script>";
  records[40].values["TITLE"] = "Caf\x82 Nights";  // code page 437
  records[40].values["STAR"] = "Zo\x89 & The Fr\x8ares";
  records[50].values["TITLE"] = "Split\tField";
  records[60].values["TITLE"] = "Gone Tomorrow";
  records[60].deleted = true;
  records[70].values["STAR"] = "RadioValley Band";
  // "ß" and "Æ", folded as "ss" and "ae".
  records[80].values["TITLE"] = std::string("Stra\xE1") + "e";
  records[90].values["TITLE"] = "\x92sop Tales";
  TempDir dir;
  testing_dbf::write_file(dir.file("KESTREL.DAT"),
                          testing_dbf::table_bytes(testing_dbf::tape_fields(), records));
  const std::string page = export_page(dir);

  struct Case {
    const char* fragment;
    int shown;
    std::vector<std::string> first;  // the first titles drawn
  };
  const Case cases[] = {
      {"", 999, {"Tape 1", "Tape 2", "Tape 3"}},
      {"#filter=radiovalley", 1, {"Tape 71"}},  // not "My Wild Radio" + "Valley Valley Song"
      {"#filter=radio%20valley", 0, {}},
      {"#filter=valley%20song", 1, {"My Wild Radio"}},
      {"#filter=CAFE", 1, {"Café Nights"}},
      {"#filter=fr%C3%A8res", 1, {"Café Nights"}},
      {"#filter=%3Cb%3E", 1, {"&lt;b&gt;x&lt;/b&gt;"}},
      {"#filter=%3C%2Fscript%3E", 1, {"&lt;/script&gt;&lt;!--&lt;script&gt;"}},
      {"#filter=split%20field", 1, {"Split Field"}},
      {"#filter=strasse", 1, {"Straße"}},
      {"#filter=STRA%C3%9FE", 1, {"Straße"}},
      {"#filter=aesop", 1, {"Æsop Tales"}},
      {"#filter=%C3%A6SOP", 1, {"Æsop Tales"}},
      {"#filter=gone", 0, {}},
      {"#filter=tape%2099&sort=-number", 11, {"Tape 999", "Tape 998", "Tape 997"}},
      {"#filter=tape%2099&sort=title", 11, {"Tape 99", "Tape 990", "Tape 991"}},
      {"#sort=-title", 999, {"Tape 999", "Tape 998", "Tape 997"}},
      {"#sort=artist&filter=artist%203", 143, {"Tape 4", "My Wild Radio", "Tape 18"}},
  };
  // Typed a key at a time (the keys after the first few look only at the tapes the keys
  // before took), the filter takes the tapes it takes on a page just opened, and the
  // address follows.
  std::string html = read_bytes(page);
  html.insert(html.rfind("</body>"), R"(<script>
const box = document.getElementById("filter");
const seen = [];
for (const typed of ["s", "so", "song 1", "song 12", "song 123", "song 12"]) {
  box.value = typed;
  box.dispatchEvent(new Event("input"));
  seen.push(document.body.dataset.shown);
}
document.querySelector("#tapes thead th[data-key=title]").click();
document.title = seen.join(" ") + " " + location.hash;
</script>
)");
  table_testing::write_bytes(dir.file("typing.html"), html);

  std::vector<std::string> urls;
  for (const Case& k : cases) urls.push_back("file://" + page + k.fragment);
  urls.push_back("file://" + dir.file("typing.html"));
  const std::vector<Page> pages = load_all(browser, dir, urls);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    const Page& p = pages[i];
    EXPECT_EQ(p.console, "") << k.fragment;
    EXPECT_NE(p.dom.find("data-shown=\"" + std::to_string(k.shown) + "\""), std::string::npos)
        << k.fragment;
    EXPECT_NE(p.dom.find(">" + std::to_string(k.shown) + " of 999 tapes<"), std::string::npos)
        << k.fragment;
    std::vector<std::string> titles = shown_titles(p.dom);
    if (titles.size() > k.first.size()) titles.resize(k.first.size());
    EXPECT_EQ(titles, k.first) << k.fragment;
    EXPECT_EQ(p.dom.find("<b>"), std::string::npos) << k.fragment;
  }
  EXPECT_NE(pages.back().dom.find("<title>999 999 111 11 1 11 #filter=song+12&amp;sort=title"),
            std::string::npos)
      << pages.back().dom.substr(0, 300);
  // Not every row is drawn, but the scroll bar spans them all.
  const Page& all = pages.front();
  EXPECT_LT(shown_titles(all.dom).size(), 100U);
  EXPECT_NE(all.dom.find("id=\"space\" style=\"height: 39960px;\""), std::string::npos);
  EXPECT_NE(all.dom.find("<li value=\"2\">Valley Valley Song</li>"), std::string::npos);

  // Printing prints every tape that matches, not only those in view.
  const std::string printed = printed_text(browser, dir, "file://" + page + "#filter=artist%203");
  if (printed.empty()) GTEST_SKIP() << "no pdftotext";
  for (const char* title : {"Tape 4", "Tape 998"})
    EXPECT_NE(printed.find(title), std::string::npos);
  EXPECT_EQ(printed.find("Tape 997"), std::string::npos);
}

// While the browser reads the rest of the page, a script right after the page's own sees
// the first rows drawn from the first block (4,096 tapes), the first in record order, with
// no count and no scroll bar yet; with a filter or an order asked for, no rows. Read whole,
// the page holds the tapes of both blocks.
TEST(ToolHtml, FirstRowsDrawnBeforeThePageIsReadWhole) {
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "no chromium";
  std::vector<testing_dbf::Record> records(5000);
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].values["TNUM"] = std::to_string(i + 1);
    records[i].values["TITLE"] = "Tape " + std::to_string(i + 1);
  }
  TempDir dir;
  testing_dbf::write_file(dir.file("KESTREL.DAT"),
                          testing_dbf::table_bytes(testing_dbf::tape_fields(), records));
  std::string html = read_bytes(export_page(dir));
  html.insert(html.find("</script>") + 9, R"(<script>
{
  const rows = document.querySelectorAll("#tapes tbody tr");
  document.body.dataset.early = rows.length + " " + (rows.length ? rows[0].cells[1].textContent : "-") +
    " [" + document.getElementById("count").textContent + "] " + document.getElementById("space").offsetHeight;
}
</script>
)");
  table_testing::write_bytes(dir.file("early.html"), html);

  struct Case {
    const char* fragment;
    const char* early;  // the rows drawn, the first title, the count and the scroll bar
    const char* count;  // once read whole
  };
  const Case cases[] = {
      {"", "data-early=\"[1-9][0-9]+ Tape 1 \\[\\] 0\"", ">5000 of 5000 tapes<"},
      {"#sort=-title", "data-early=\"0 - \\[\\] 0\"", ">5000 of 5000 tapes<"},
      {"#filter=tape%204999", "data-early=\"0 - \\[\\] 0\"", ">1 of 5000 tapes<"},
  };
  std::vector<std::string> urls;
  for (const Case& k : cases) urls.push_back("file://" + dir.file("early.html") + k.fragment);
  const std::vector<Page> pages = load_all(browser, dir, urls);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    const std::string& dom = pages[i].dom;
    EXPECT_EQ(pages[i].console, "") << k.fragment;
    EXPECT_TRUE(std::regex_search(dom, std::regex(k.early)))
        << k.fragment << "\n"
        << dom.substr(std::min(dom.size(), dom.find("<body")), 200);
    EXPECT_NE(dom.find(k.count), std::string::npos) << k.fragment;
  }
  EXPECT_EQ(shown_titles(pages[2].dom), std::vector<std::string>{"Tape 4999"});
}

// Markup in a title is text on the page: the browser shows "<b>x</b>", and makes no
// element of it.
TEST(ToolHtml, MarkupInATitleIsShownAsText) {
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "no chromium";
  TempDir dir;
  std::filesystem::copy_file(std::string(SPOOL_SOURCE_DIR) + "/data/KESTREL.DAT",
                             dir.file("KESTREL.DAT"));
  {
    const Dos dos(std::map<std::string, std::string>{{"SPOOL_DRIVE_B", dir.path()}});
    Table t(dos);
    ASSERT_TRUE(t.use("B:KESTREL.DAT", {}, UseMode::plain));
    t.append_blank();
    t.put(t.field("TITLE"), "<b>x</b>");
    t.put(t.field("STAR"), "<img src=x onerror=alert(1)>");
    t.put(t.field("SS11"), "a --> b --!> c <!-- d");  // would end a comment of the data
    t.close();
  }
  const std::string page = dir.file("tapes.html");
  ASSERT_EQ(run_command(std::string(SPOOL_TOOL) + " export -C " + dir.path() +
                        " --format html -o " + page),
            "");
  const Page p = load(browser, dir, "file://" + page);
  EXPECT_EQ(p.console, "");
  // The page's text as the browser holds it: markup in it is escaped when written out.
  EXPECT_NE(p.dom.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos) << p.dom;
  EXPECT_NE(p.dom.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << p.dom;
  EXPECT_NE(p.dom.find("<li value=\"1\">a --&gt; b --!&gt; c &lt;!-- d</li>"), std::string::npos)
      << p.dom;
  EXPECT_NE(p.dom.find("data-shown=\"1\""), std::string::npos) << p.dom;
  EXPECT_EQ(p.dom.find("<b>"), std::string::npos) << p.dom;
  EXPECT_EQ(p.dom.find("<img"), std::string::npos) << p.dom;
}

}  // namespace

#ifdef SPOOL_GENERATE
// Scrolled to its end, the page of a quarter of a million tapes (more than a browser lets an
// element be tall, a row's height each) shows the last tape in view. Slow, so a long run's
// (tests/tools/long_runs.sh), not the normal test run's.
TEST(ToolHtml, DISABLED_AQuarterMillionTapesScrollToTheLast) {
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "no chromium";
  TempDir dir;
  ASSERT_EQ(
      run_command(std::string(SPOOL_GENERATE) + " 250000 " + dir.path() + " --no-csv >/dev/null"),
      "");
  const std::string csv = run_command(std::string(SPOOL_TOOL) + " export -C " + dir.path());
  const size_t last_line = csv.rfind('\n', csv.size() - 2) + 1;
  const std::string last_number = csv.substr(last_line, csv.find(',', last_line) - last_line);
  std::string html = read_bytes(export_page(dir));
  const std::string scroll = R"(<script>
(function () {
  const view = document.getElementById("view");
  view.scrollTop = view.scrollHeight;
  dispatchEvent(new Event("resize"));
  const rows = document.querySelectorAll("#tapes tbody tr");
  const last = rows[rows.length - 1];
  const seen = view.getBoundingClientRect(), at = last.getBoundingClientRect();
  const inView = at.top >= seen.top && at.bottom <= seen.bottom + 1;
  document.title = "end " + last.cells[0].textContent + " " + (inView ? "in view" : "out of view");
})();
</script>
)";
  html.insert(html.rfind("</body>"), scroll);
  table_testing::write_bytes(dir.file("scrolled.html"), html);
  const Page p = load(browser, dir, "file://" + dir.file("scrolled.html"));
  EXPECT_EQ(p.console, "");
  EXPECT_NE(p.dom.find("<title>end " + last_number + " in view</title>"), std::string::npos)
      << p.dom.substr(0, 600);
}
#endif
