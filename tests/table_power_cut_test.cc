// The power cut at every change the table service makes to its files, in a run of the
// statements whose work it promises to keep: an append, a form's fields at the end of its
// READ, a deletion, a pack. Whatever the disk kept, the table opens and holds what the
// completed statements left, or what the one the cut came in leaves; in a form cut short
// each field may be the old value or the new one (each reached the file when typed).
#include <gtest/gtest.h>

#include <functional>

#include "power_cut.h"
#include "table_support.h"

using namespace table_testing;

namespace {

const struct Step {
  const char* name;
  std::function<void(Table&)> run;
  bool a_form = false;
} steps[] = {
    {"append", [](Table& t) { t.append_blank(); }},
    {"the new record's form",
     [](Table& t) {
       t.put(t.field("TNUM"), 77.0);
       t.put(t.field("TITLE"), "Added");
       t.sync();
     },
     true},
    {"a form on record 2",
     [](Table& t) {
       t.go_to(2);
       t.put(t.field("TITLE"), "Edited");
       t.sync();
     },
     true},
    {"delete record 3",
     [](Table& t) {
       t.go_to(3);
       t.delete_record();
       t.sync();
     }},
    {"pack", [](Table& t) { t.pack(); }},
    {"append after the pack", [](Table& t) { t.append_blank(); }},
};
constexpr size_t kSteps = sizeof steps / sizeof steps[0];

// The records in file order, each its flag and its fields.
using Records = std::vector<std::vector<std::string>>;
Records records(Table& t) {
  Records out;
  for (long n = 1; n <= t.reccount(); ++n) {
    t.go_to(n);
    out.push_back({t.deleted() ? "*" : " "});
    for (int f = 0; f < t.field_count(); ++f) out.back().push_back(t.text(f));
  }
  return out;
}

std::string shown(const Records& records) {
  std::string out = std::to_string(records.size()) + ":";
  for (const auto& r : records) {
    std::string title = r[2];
    while (!title.empty() && title.back() == ' ') title.pop_back();
    out += " " + r[0] + r[1] + "/" + title;
  }
  return out;
}

// A form cut short: the records of one side or the other, each field from either.
bool a_mix_of(const Records& seen, const Records& before, const Records& after) {
  if (seen.size() != before.size() || before.size() != after.size()) return false;
  for (size_t n = 0; n < seen.size(); ++n)
    for (size_t f = 0; f < seen[n].size(); ++f)
      if (seen[n][f] != before[n][f] && seen[n][f] != after[n][f]) return false;
  return true;
}

struct PoweredRun {
  PowerCutDisk disk;
  // The disk models the folder's own files; the backups a pack keeps in a folder of their
  // own are the kill trials' (table_fault_test.cc), so none are made here.
  Drive d{disk, {{"SPOOL_BACKUPS", "0"}}};
  std::unique_ptr<Table> t;
  PoweredRun() {
    d.copy("tapes8_pydbf.DAT", "T.DAT");
    disk.watch(d.dir.path());
    t = d.table();
    t->use("B:T.DAT");
    t->index_on("TITLE", "B:T");
  }
  // Runs the steps; the number that completed.
  size_t steps_done() {
    size_t done = 0;
    try {
      for (const Step& s : steps) {
        s.run(*t);
        ++done;
      }
      t->close();
    } catch (const PowerCut&) {
    }
    t.reset();  // closing writes after the cut reach nothing
    return done;
  }
};

}  // namespace

TEST(PowerCut, EveryCompletedAppendFormAndPackSurvivesACutAtAnyChange) {
  // What each step leaves, from a run with the power on.
  std::vector<Records> after;
  {
    PoweredRun clean;
    after.push_back(records(*clean.t));
    for (const Step& s : steps) {
      s.run(*clean.t);
      after.push_back(records(*clean.t));
    }
    ASSERT_TRUE(clean.d.failures.empty());
  }
  size_t cuts = 0, outcomes = 0;
  for (int changes = 0;; ++changes) {
    PoweredRun run;
    run.disk.cut_after(changes);
    const size_t done = run.steps_done();
    if (!run.disk.cut()) break;
    ++cuts;
    for (size_t outcome = 0; outcome < run.disk.outcomes(); ++outcome, ++outcomes) {
      run.disk.leave(outcome);
      const std::string where = "cut at change " + std::to_string(changes) + " in " +
                                (done < kSteps ? steps[done].name : "the close") + ", outcome " +
                                std::to_string(outcome);
      const Dos dos(std::map<std::string, std::string>{{"SPOOL_DRIVE_B", run.d.dir.path()},
                                                       {"SPOOL_CLOCK", "2024-03-15 10:00:00"}});
      Table t(dos);
      std::vector<Failure> failures;
      t.set_failure_handler([&](const Failure& f) { failures.push_back(f); });
      ASSERT_TRUE(t.use("B:T.DAT")) << where << ": " << failures.front().cause;
      const Records seen = records(t);
      const bool in_step = done < kSteps;
      const bool kept =
          seen == after[done] || (in_step && seen == after[done + 1]) ||
          (in_step && steps[done].a_form && a_mix_of(seen, after[done], after[done + 1]));
      EXPECT_TRUE(kept) << where << "\n  seen:     " << shown(seen)
                        << "\n  expected: " << shown(after[done])
                        << (in_step ? "\n  or:       " + shown(after[done + 1]) : "");
      // The index left from any moment opens or is reported; walking it never fails.
      t.set_index("B:T");
      for (t.go_top(); !t.eof(); t.skip()) t.text("TITLE");
    }
  }
  EXPECT_GE(cuts, 10u);
  EXPECT_GT(outcomes, cuts);
}
