// check's holders of shared texts: texts of up to 32 bytes kept in the open table, longer
// ones apart, against a plain map of the same additions, across the table's growth.
#include "tool/shared/text_holders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

TEST(TextHolders, GiveWhatAPlainMapGivesForShortAndLongTexts) {
  tool::TextHolders holders;
  std::map<std::string, std::vector<long>> plain;
  for (long n = 1; n <= 20000; ++n) {
    // Texts that agree but for their length or last byte, short and long, most repeated.
    const long k = n * 7919 % 3001;
    std::string text = std::string(static_cast<size_t>(k % 40), 'x') + std::to_string(k % 997);
    if (k % 5 == 0) text += '\xC9';
    holders.add(text, n);
    plain[text].push_back(n);
  }
  std::vector<std::pair<std::string, std::vector<long>>> expected;
  for (const auto& [text, records] : plain)
    if (records.size() > 1) expected.emplace_back(text, records);
  const auto shared = holders.shared();
  ASSERT_EQ(shared.size(), expected.size());
  for (size_t i = 0; i < shared.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(shared[i].first, expected[i].first);
    EXPECT_EQ(shared[i].second.count, expected[i].second.size());
    const std::vector<long> first(shared[i].second.first.begin(),
                                  shared[i].second.first.begin() + shared[i].second.kept());
    const std::vector<long> want(expected[i].second.begin(),
                                 expected[i].second.begin() + static_cast<long>(std::min<size_t>(
                                                                  8, expected[i].second.size())));
    EXPECT_EQ(first, want);
  }
}
