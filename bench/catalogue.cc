/*
 * Builds a tape table of the asked size from a seed and streams it to disk, with the same rows as
 * CSV when wanted. A plan is drawn first, fixing which record numbers are blank, marked deleted or
 * carry a planted text. One pass then fills a Row per record, overwrites the planted fields and
 * appends the row to the output buffers. The main generator yields only numbers; a title, artist
 * or song is made from its pool number by a generator of its own, so equal numbers give equal
 * texts. Adding or moving a draw changes the rows after it.
 */
#include "catalogue.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "layout/tape_layout.h"
#include "services/table/dbf_file.h"

namespace bench {
namespace {

// Words of titles and songs; a few carry code page 437 letters (0x82 e acute, 0x81 u
// umlaut, 0xA4 n tilde, 0x87 c cedilla, 0x94 o umlaut, 0x8A e grave).
constexpr std::array<std::string_view, 48> adjectives = {
    "Blue",     "Golden",   "Silver",   "Electric", "Quiet",  "Lonely",     "Broken",  "Secret",
    "Distant",  "Northern", "Southern", "Wild",     "Velvet", "Neon",       "Crystal", "Amber",
    "Scarlet",  "Indigo",   "Emerald",  "Copper",   "Marble", "Cotton",     "Honey",   "Sugar",
    "Midnight", "Summer",   "Winter",   "Autumn",   "Spring", "Sunday",     "Friday",  "Empty",
    "Burning",  "Falling",  "Rolling",  "Shining",  "Hidden", "Faded",      "Little",  "Great",
    "Last",     "First",    "Long",     "Sweet",    "Bitter", "D\x82j\x85", "Gr\x81n", "Ni\xA4o"};
constexpr std::array<std::string_view, 64> nouns = {
    "Lantern", "River",   "Train",    "Road",    "Heart",    "Fire",       "Rain",      "Dance",
    "Dream",   "City",    "Lights",   "Morning", "Shadow",   "Ocean",      "Desert",    "Mountain",
    "Valley",  "Echo",    "Paper",    "Glass",   "Stone",    "Ballad",     "Waltz",     "Blues",
    "Love",    "Home",    "Time",     "Star",    "Moon",     "Sun",        "Wind",      "Sky",
    "Rose",    "Garden",  "Window",   "Mirror",  "Bridge",   "Island",     "Tide",      "Storm",
    "Thunder", "Highway", "Station",  "Radio",   "Kingdom",  "Memory",     "Promise",   "Letter",
    "Story",   "Journey", "Voyage",   "Return",  "Caf\x82",  "Se\xA4ora",  "Gar\x87on", "M\x94we",
    "Ri\x8Ai", "Lullaby", "Serenade", "Sonata",  "Carousel", "Lighthouse", "Orchard",   "Meadow"};
constexpr std::array<std::string_view, 32> first_names = {
    "Anna",   "Bruno",  "C\x82line", "J\x81rgen", "Zo\x89", "Fran\x87ois", "Nu\xA4o", "Marta",
    "Tomas",  "Ingrid", "Oskar",     "Lucia",     "Pavel",  "Greta",       "Hugo",    "Ida",
    "Mateo",  "Nina",   "Otto",      "Rosa",      "Stefan", "Tilda",       "Umberto", "Vera",
    "Walter", "Xenia",  "Yusuf",     "Zelda",     "Agnes",  "Bernd",       "Clara",   "Dario"};
// The fourth name is split into two literals because a hex escape swallows every hex digit after
// it, and the closing letter a would count as one.
constexpr std::array<std::string_view, 32> last_names = {"Lindqvist",
                                                         "Moreau",
                                                         "Kr\x81ger",
                                                         "Pe\xA4"
                                                         "a",
                                                         "Okafor",
                                                         "Brennan",
                                                         "Takeda",
                                                         "Novak",
                                                         "Castillo",
                                                         "Halvorsen",
                                                         "Dubois",
                                                         "Ferreira",
                                                         "Gallagher",
                                                         "Ivanova",
                                                         "Jansen",
                                                         "Kowalski",
                                                         "Larsen",
                                                         "Mendes",
                                                         "Nakamura",
                                                         "O'Rourke",
                                                         "Petrov",
                                                         "Quinn",
                                                         "Rossi",
                                                         "Schmidt",
                                                         "Tanaka",
                                                         "Underwood",
                                                         "Varga",
                                                         "Weber",
                                                         "Yilmaz",
                                                         "Zimmer",
                                                         "Abbott",
                                                         "Bianchi"};
constexpr std::array<std::string_view, 8> band_words = {
    "Band", "Trio", "Orchestra", "Quartet", "Ensemble", "Players", "Brothers", "Collective"};

// A small, fast generator with the same sequence on every machine.
struct Random {
  uint64_t state;
  // The SplitMix64 step: the state moves on by a constant and the mixing works on a copy. Unsigned
  // wrap-around is intended.
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // `n` must not be 0.
  uint64_t below(uint64_t n) { return next() % n; }
  // The top 53 bits over 2 to the power 53, which a double holds exactly, so the result is at
  // least 0 and below 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// `kind` keeps the pools apart: title 7 and song 7 start from different states. The result depends
// on the arguments alone, not on what was drawn before.
uint64_t mix(uint64_t seed, uint64_t kind, uint64_t n) {
  Random r{seed ^ (kind * 0xD1B54A32D192ED03ull) ^ (n * 0x8CB92BA72F3D8DD7ull)};
  return r.next();
}

template <size_t N>
std::string_view pick(const std::array<std::string_view, N>& words, Random& r) {
  return words[r.below(N)];
}

// Words joined until the next would pass a text field's width.
std::string fitted(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::string_view w : words) {
    // The joining blank counts too: "Blue" and "Lantern" need 4 + 1 + 7 = 12 bytes. The first word
    // that does not fit ends the text, even if a later one would fit; the padding in append_record
    // and append_csv relies on this limit.
    const size_t need = out.empty() ? w.size() : out.size() + 1 + w.size();
    if (need > tapes::text_width) break;
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Title number n of the catalogue's pool, the same text whenever n comes up again.
std::string title_text(uint64_t seed, uint64_t n) {
  Random r{mix(seed, 1, n)};
  // The picks inside braces are evaluated left to right, so every compiler draws the words in the
  // same order; plain function arguments would not promise that. No pattern can form
  // `lookup_title` or `delete_title`, so these stand only where they are planted.
  switch (r.below(5)) {
    case 0:
      return fitted({pick(adjectives, r), pick(nouns, r)});
    case 1:
      return fitted({"The", pick(adjectives, r), pick(nouns, r)});
    case 2:
      return fitted({pick(nouns, r), "Of", "The", pick(nouns, r)});
    case 3:
      return fitted({pick(adjectives, r), pick(nouns, r), pick(nouns, r)});
    default:
      return fitted({pick(nouns, r), "And", pick(adjectives, r), pick(nouns, r)});
  }
}

std::string song_text(uint64_t seed, uint64_t n) {
  Random r{mix(seed, 2, n)};
  // "Over" and "Such" are in no pattern or word list, so `few_song` appears only where planted and
  // `missing_song` nowhere.
  switch (r.below(4)) {
    case 0:
      return fitted({pick(adjectives, r), pick(nouns, r)});
    case 1:
      return fitted({pick(nouns, r), "In", "The", pick(nouns, r)});
    case 2:
      return fitted({"My", pick(adjectives, r), pick(nouns, r)});
    default:
      return fitted({pick(nouns, r), pick(nouns, r), "Song"});
  }
}

std::string artist_text(uint64_t seed, uint64_t n) {
  Random r{mix(seed, 3, n)};
  if (r.below(4) == 0) return fitted({"The", pick(nouns, r), pick(band_words, r)});
  return fitted({pick(first_names, r), pick(last_names, r)});
}

// A pool index drawn with a strong lean towards the first ones, so popular ones repeat.
uint64_t skewed(Random& r, uint64_t pool) {
  const double u = r.unit();
  // With a pool of 1,000, u = 0.5 gives 250: half of the draws land in the first quarter of the
  // pool.
  return static_cast<uint64_t>(static_cast<double>(pool) * u * u);
}

// Texts are kept without padding, and an empty string is a blank field. Slots 0 to 9 of `songs`
// are side one, 10 to 19 side two.
struct Row {
  int tnum = 0;  // 0 with `blank`
  bool blank = false;
  bool deleted = false;
  std::string title, star;
  std::array<std::string, 20> songs;
};

// The record's bytes: flag, TNUM, TITLE, STAR and the twenty songs (tape_layout.h).
void append_record(std::string& out, const Row& row) {
  // `s` must fit the field: the subtraction is unsigned and would wrap to a huge count.
  auto text = [&](const std::string& s) {
    out += s;
    out.append(tapes::text_width - s.size(), ' ');
  };
  out += row.deleted ? '*' : ' ';
  if (row.blank) {
    // A blank record's number is stored as blanks, while its CSV row says 0.
    out.append(tapes::number_width, ' ');
  } else {
    std::string n = std::to_string(row.tnum);
    out.append(tapes::number_width - n.size(), ' ');
    out += n;
  }
  text(row.title);
  text(row.star);
  for (const std::string& s : row.songs) text(s);
}

// The deletion mark has no column here, so a marked record looks like any other row.
void append_csv(std::string& out, const Row& row) {
  // Each text as the table stores it, blanks to the field's width included.
  auto quoted = [&](const std::string& s) {
    out += ',';
    out += '"';
    for (char c : s) {
      if (c == '"') out += '"';
      out += c;
    }
    // The padding counts the bytes of `s` before its quotes were doubled, since a CSV reader folds
    // each pair back into one.
    out.append(tapes::text_width - s.size(), ' ');
    out += '"';
  };
  out += std::to_string(row.tnum);
  quoted(row.title);
  quoted(row.star);
  for (const std::string& s : row.songs) quoted(s);
  out += '\n';
}

class Output {
 public:
  explicit Output(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) throw std::runtime_error("cannot create " + path);
  }
  // Closes the file when an exception cuts the writing short. It cannot report an error, so the
  // normal path must call close().
  ~Output() {
    if (file_) std::fclose(file_);
  }
  // Empties the caller's buffer, which is then filled again with the next rows.
  void write(std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
      throw std::runtime_error("cannot write " + path_);
    bytes.clear();
  }
  void close() {
    // fclose flushes what stdio still holds, so a full disk may show only here. `file_` is cleared
    // before the throw to keep the destructor from closing it twice.
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok) throw std::runtime_error("cannot write " + path_);
  }

 private:
  std::string path_;
  std::FILE* file_;
};

// Which records carry the rows the benchmark looks for.
struct Plan {
  std::vector<long> lookup, remove, few;  // `few`: the first five at kFewPositions
  std::set<long> blank, deleted;
};

// Indexes into Row::songs: 4 is the fifth song of side one, 12 the third of side two. The last
// three repeat earlier positions, so eight tapes still give `few_song_positions` different ones.
constexpr std::array<int, 8> kFewPositions = {1, 4, 8, 12, 17, 1, 8, 17};

// No record number is handed out twice, so a planted row is never blank or marked deleted and
// holds one planted text. The benchmark's count of records left after the pack depends on this.
// Turning `blanks` off saves draws, so the later rows differ even with the same seed.
Plan plan(long records, bool blanks, Random& r) {
  Plan p;
  std::set<long> taken;
  auto take = [&] {
    // Ends only while free numbers remain, which the minimum size in write_catalogue provides.
    for (;;) {
      const long n = static_cast<long>(r.below(static_cast<uint64_t>(records)));
      if (taken.insert(n).second) return n;
    }
  };
  for (int i = 0; i < lookup_tapes; ++i) p.lookup.push_back(take());
  for (int i = 0; i < delete_tapes; ++i) p.remove.push_back(take());
  for (size_t i = 0; i < kFewPositions.size(); ++i) p.few.push_back(take());
  if (blanks) {
    // 1,000 records get 2 blank and 2 marked ones; 1,000,000 get 6 and 7.
    for (long i = 0; i < 2 + records / 250000; ++i) p.blank.insert(take());
    for (long i = 0; i < 2 + records / 200000; ++i) p.deleted.insert(take());
  }
  return p;
}

}  // namespace

CatalogueFacts write_catalogue(const std::string& folder, const std::string& data_folder,
                               const CatalogueOptions& options) {
  const long planted = lookup_tapes + delete_tapes + static_cast<long>(kFewPositions.size());
  // 3 + 3 + 8 = 14 planted rows make 24 the smallest table, of which plan() takes 18 at most. The
  // count in the facts can therefore exceed the one asked for.
  const long records = std::max(options.tapes, planted + 10);
  Random r{options.seed};
  const Plan p = plan(records, options.blanks, r);
  // 1,000 records draw on 333 titles, 50 artists and 2,000 songs.
  const uint64_t title_pool = static_cast<uint64_t>(std::max(50L, records / 3));
  const uint64_t artist_pool = static_cast<uint64_t>(std::max(30L, records / 20));
  const uint64_t song_pool = static_cast<uint64_t>(std::max(200L, records * 2));

  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(data_folder + "/COLOUR.SET", folder + "/COLOUR.SET",
                             std::filesystem::copy_options::overwrite_existing);
  Output table(folder + "/KESTREL.DAT");
  std::unique_ptr<Output> csv;
  if (options.csv) csv = std::make_unique<Output>(folder + "/tapes.csv");

  CatalogueFacts facts;
  facts.records = records;
  // The header carries the record count, so that must be settled before the first row. The
  // constant date keeps the clock out of the file.
  std::string bytes =
      new_dbf_header(tapes::tape_layout(), static_cast<uint32_t>(records), {2026, 12, 20});
  std::string rows;
  for (long n = 0; n < records; ++n) {
    Row row;
    if (p.blank.count(n)) {
      row.blank = true;
      ++facts.blank;
    } else {
      // Numbers run from 1 to 9999, so large catalogues repeat them.
      row.tnum = 1 + static_cast<int>(r.below(9999));
      row.title = title_text(options.seed, r.below(title_pool));
      row.star = artist_text(options.seed, skewed(r, artist_pool));
      for (int side = 0; side < 2; ++side) {
        // Six to ten songs a side; the slots after them stay empty.
        const int count = 6 + static_cast<int>(r.below(5));
        for (int k = 0; k < count; ++k)
          row.songs[side * 10 + k] = song_text(options.seed, skewed(r, song_pool));
      }
    }
    row.deleted = p.deleted.count(n) > 0;
    facts.deleted += row.deleted;
    // Planting comes after the random fields, so it uses up no draws and shifts no other row.
    if (std::find(p.lookup.begin(), p.lookup.end(), n) != p.lookup.end()) row.title = lookup_title;
    if (std::find(p.remove.begin(), p.remove.end(), n) != p.remove.end()) row.title = delete_title;
    // The song may land behind empty slots: on a side of six songs, index 8 follows two blank
    // ones.
    if (auto at = std::find(p.few.begin(), p.few.end(), n); at != p.few.end())
      row.songs[kFewPositions[at - p.few.begin()]] = few_song;
    append_record(bytes, row);
    if (csv) append_csv(rows, row);
    // Writing in pieces of about 1 MiB keeps memory flat however many records there are.
    if (bytes.size() >= (1 << 20)) table.write(bytes);
    if (csv && rows.size() >= (1 << 20)) csv->write(rows);
  }
  // The end-of-file byte of the dbf format; `table_bytes` includes it.
  bytes += '\x1A';
  table.write(bytes);
  table.close();
  if (csv) {
    csv->write(rows);
    csv->close();
  }
  // Taken after close(), as buffered bytes would be missing from the size before.
  facts.table_bytes = std::filesystem::file_size(folder + "/KESTREL.DAT");
  return facts;
}

}  // namespace bench
