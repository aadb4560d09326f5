// export --format html in a real browser: Debian's chromium, headless, loads the page
// without a console message, and its filter and sort (asked for through the address)
// show exactly the tapes they must. Skipped when no chromium is found (SPOOL_CHROMIUM
// names one; else chromium on PATH).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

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

Page load(const std::string& browser, const TempDir& dir, const std::string& url) {
  const std::string profile = dir.file("profile-" + std::to_string(std::rand()));
  std::filesystem::create_directories(profile);
  const std::string flags =
      " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
      " --disable-component-update --disable-sync --enable-logging=stderr --v=0"
      " --user-data-dir=" +
      profile + (geteuid() == 0 ? " --no-sandbox" : "");
  const std::string err = dir.file("console.txt");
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
  const std::string page = dir.file("tapes.html");
  ASSERT_EQ(run_command(std::string(SPOOL_TOOL) + " export -C " + dir.path() +
                        " --format html -o " + page),
            "");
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
  for (const Case& k : cases) {
    const Page p = load(browser, dir, "file://" + page + k.fragment);
    EXPECT_EQ(p.console, "") << k.fragment;
    EXPECT_EQ(shown_titles(p.dom), k.titles) << k.fragment << "\n" << p.dom.substr(0, 400);
    EXPECT_NE(p.dom.find("data-shown=\"" + std::to_string(k.titles.size()) + "\""),
              std::string::npos)
        << k.fragment;
  }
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
  EXPECT_EQ(p.dom.find("<b>"), std::string::npos) << p.dom;
  EXPECT_EQ(p.dom.find("<img"), std::string::npos) << p.dom;
}

}  // namespace
