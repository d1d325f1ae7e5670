/*
 * Tests the container's record files and key index files both through its own calls and by reading
 * the written bytes back. An index is built through createKeyIndex and insertKey and must be
 * closed before its file is examined. The bytes are then parsed from the layout alone, checked
 * against the B-tree rules and compared with a multimap model or with pinned bytes. A second group
 * damages files on disk and expects the fatal path to end the run with a given stop code, screen
 * text and report file. Hooks that run inside the fatal path share file-scope variables with the
 * tests that register them.
 */
#include "common/container.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/screen.h"
#include "platform/faultfilesystem.h"
#include "platform/filesystem.h"
#include "support/container_fixture.h"
#include "support/runend.h"

namespace {

// The length keeps the full size of the text up to 255, while at most kMaxKeyLength characters are
// copied. A text that is too long therefore reaches the container with a length above its
// character count, which SmallIndexBytesArePinned uses with "ABCD".
IndexKey keyOf(std::string_view text) {
  IndexKey key;
  key.length = uint8_t(std::min<size_t>(text.size(), 255));
  for (size_t i = 0; i < std::min<size_t>(text.size(), kMaxKeyLength); ++i) key.chars[i] = uint8_t(text[i]);
  return key;
}

// The length is capped because keyOf can store one larger than the character array.
std::string textOf(const IndexKey& key) {
  return std::string(reinterpret_cast<const char*>(key.chars), std::min<int>(key.length, kMaxKeyLength));
}

// Spaces may stand only between whole bytes: "0f00 00" gives three bytes, since every step after a
// digit pair moves on by two.
std::string fromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

// ---- The file read without the container, from the layout alone ----

uint32_t le32(const std::string& bytes, size_t at) {
  // Each char goes through uint8_t first. Where char is signed, 0xff would otherwise widen to
  // 0xffffffff and fill the higher bytes of the result.
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
         uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}
// Overwrites four bytes in place and does not lengthen the string, so at + 4 must not exceed its
// size.
void setLe32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (8 * i));
}
uint16_t le16(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

struct ParsedItem {
  int32_t record;
  // The page holding the entries that sort after this item and before the next one; 0 in a leaf.
  int32_t child;
  std::string key;
  int keyLength;  // the length byte as stored
};
struct ParsedPage {
  int count;
  // The page holding the entries that sort before the first item. A 0 here is what marks the page
  // as a leaf.
  int32_t left;
  std::vector<ParsedItem> items;  // all 16 slots
};

ParsedPage parsePage(const std::string& file, int32_t page) {
  // The header fills the first 197 bytes as page 0, so a page number times 197 is its offset: page
  // 1 starts at 197, page 3 at 591.
  size_t at = size_t(page) * 197;
  ParsedPage p;
  // at() throws when the page starts beyond the file, but the reads that follow are unchecked, so
  // the whole page must lie inside it. walkPage makes sure of that before it parses.
  p.count = uint8_t(file.at(at));
  p.left = int32_t(le32(file, at + 1));
  for (int k = 0; k < 16; ++k) {
    // The count byte and the left pointer take 5 bytes, then each item takes 12: record 4, child
    // 4, length 1, key 3. Sixteen items end exactly at 5 + 192 = 197.
    size_t item = at + 5 + 12 * size_t(k);
    int stored = uint8_t(file[item + 8]);
    // A damaged length byte must not pull bytes of the next item into the key. The uncapped value
    // is kept beside it so that walkPage can report it.
    int length = std::min(3, stored);
    p.items.push_back({int32_t(le32(file, item)), int32_t(le32(file, item + 4)),
                       file.substr(item + 9, size_t(length)), stored});
  }
  return p;
}

using Entry = std::pair<std::string, int32_t>;

// Checks the B-tree rules on a closed key index file (3-byte keys) and
// returns its entries in tree order and its depth.
struct Shape {
  std::vector<Entry> entries;
  int depth = 0;
  // Pages reached so far. It exposes a page with two parents during the walk and, by its size,
  // pages that belong to no parent after it.
  std::set<int32_t> pages;
};

// Visits the left child, then each item followed by its child, so the entries come out in tree
// order. leafLevel is negative until the first leaf is met and is shared by the whole recursion. A
// failed ASSERT leaves only the current page; the calling level carries on with its next child.
void walkPage(const std::string& file, int32_t page, int level, bool isRoot, Shape& shape, int& leafLevel) {
  // The end of the page is tested, not just its start: in a file of 788 bytes page 3 ends at 788
  // and passes, page 4 would end at 985 and fails.
  ASSERT_TRUE(page >= 1 && size_t(page + 1) * 197 <= file.size())
      << "page " << page << " lies outside the file";
  // The page is entered before its children are visited, so a cycle of pointers stops here instead
  // of recursing without end.
  ASSERT_TRUE(shape.pages.insert(page).second) << "page " << page << " is reached twice";
  ParsedPage p = parsePage(file, page);
  if (isRoot) {
    // The root may hold fewer than 8 items, because a split of the old root leaves a new one with
    // a single item.
    EXPECT_GE(p.count, 1);
  } else {
    EXPECT_GE(p.count, 8) << "page " << page;
  }
  // This has to be an ASSERT: the loop below would index past the 16 parsed slots if it went on
  // with a larger count.
  ASSERT_LE(p.count, 16) << "page " << page;
  bool leaf = p.left == 0;
  if (leaf) {
    // The first leaf reached fixes the level that all later leaves are held to.
    if (leafLevel < 0) leafLevel = level;
    EXPECT_EQ(level, leafLevel) << "leaf " << page << " lies at another depth";
  }
  // Step 0 stands for the left pointer, which has no item of its own, so a page of 8 items is
  // walked in 9 steps.
  for (int k = 0; k <= p.count; ++k) {
    int32_t child = k == 0 ? p.left : p.items[size_t(k - 1)].child;
    // Child pointers in one page are either all 0 or all set, matching what the left pointer says.
    EXPECT_EQ(child == 0, leaf) << "page " << page << " mixes leaf and inner items";
    if (k > 0) {
      const ParsedItem& item = p.items[size_t(k - 1)];
      EXPECT_LE(item.keyLength, 3) << "page " << page << " item " << k;
      EXPECT_GE(item.record, 1) << "page " << page << " item " << k;
      shape.entries.push_back({item.key, item.record});
    }
    if (child != 0) walkPage(file, child, level + 1, false, shape, leafLevel);
  }
}

// An empty index has root 0 and gives no entries and depth 0. Otherwise the depth is the level of
// the leaves, with the root as level 1.
Shape checkTree(const std::string& file) {
  Shape shape;
  EXPECT_EQ(file.size() % 197, 0u);
  EXPECT_EQ(le16(file, 12), 197);
  EXPECT_EQ(le32(file, 0), 0xFFFFFFFFu) << "the free chain stays empty";
  EXPECT_EQ(le32(file, 4), 0u);
  int32_t root = int32_t(le32(file, 8));
  int leafLevel = -1;
  if (root != 0) walkPage(file, root, 1, true, shape, leafLevel);
  shape.depth = leafLevel < 0 ? 0 : leafLevel;
  // Pairs compare by key, then record. std::string compares its characters as unsigned, so "\x80A"
  // sorts after "Z\x01". Equal neighbours would pass here.
  EXPECT_TRUE(std::is_sorted(shape.entries.begin(), shape.entries.end())) << "entries out of order";
  // The header takes one page's room, so a file of 4 * 197 bytes must have 3 pages in the tree.
  EXPECT_EQ(shape.pages.size(), file.size() / 197 - 1) << "every page of the file belongs to the tree";
  return shape;
}

// The number of failures checkTree reports on file.
int treeCheckFailures(const std::string& file) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // While the reporter lives, failures go into results instead of the running test. This lets a
    // test expect failures on a damaged file and still pass itself.
    checkTree(file);
  }
  return results.size();
}

// A multimap keeps equal keys in order of insertion, not by record, so the extra sort is needed:
// "A" entered with records 7 and 2 must come out as 2, 7.
std::vector<Entry> sortedModel(const std::multimap<std::string, int32_t>& model) {
  std::vector<Entry> all(model.begin(), model.end());
  std::sort(all.begin(), all.end());
  return all;
}

// Every lookupKey + advanceKey run, the entry after each run, and the full
// walk, against the model.
void compareWithModel(KeyIndex& index, const std::multimap<std::string, int32_t>& model,
                      const std::vector<std::string>& probes) {
  // The model must hold at least one entry, since the branch for a key past the end reads
  // all.front().
  std::vector<Entry> all = sortedModel(model);
  int32_t record = 0;
  IndexKey key;
  for (const std::string& probe : probes) {
    SCOPED_TRACE("key \"" + probe + "\"");
    // The extreme record numbers bracket every entry of the probe key. For an absent key both
    // bounds meet at the first entry after it.
    auto first = std::lower_bound(all.begin(), all.end(), Entry{probe, INT32_MIN});
    auto last = std::upper_bound(all.begin(), all.end(), Entry{probe, INT32_MAX});
    bool found = lookupKey(index, keyOf(probe), record);
    ASSERT_EQ(found, first != last);
    if (!found && last == all.end()) {
      // Nothing sorts after the key: the cursor is cleared.
      ASSERT_TRUE(advanceKey(index, record, key));
      EXPECT_EQ(Entry(textOf(key), record), all.front());
      continue;
    }
    if (!found) {
      // With entries A, B, C and the probe "AA", both bounds point to B. The failed lookup already
      // stands on B, so the next advance must deliver C.
      ++last;  // the cursor stands on the first entry after the key
    } else {
      EXPECT_EQ(record, first->second);
      // lookupKey has delivered the first entry of the run, so advancing has to deliver the rest,
      // beginning with the second.
      for (auto it = first + 1; it != last; ++it) {
        ASSERT_TRUE(advanceKey(index, record, key));
        EXPECT_EQ(textOf(key), probe);
        EXPECT_EQ(record, it->second);
      }
    }
    // The advance after the run either steps to the next key's first entry or, at the end of the
    // index, fails and clears the cursor.
    if (last == all.end()) {
      EXPECT_FALSE(advanceKey(index, record, key));
    } else {
      ASSERT_TRUE(advanceKey(index, record, key));
      EXPECT_EQ(Entry(textOf(key), record), *last);
    }
  }
  // The full walk from a cleared cursor (a failed advance clears it).
  while (advanceKey(index, record, key)) {
  }
  // The loop above ends on a failed advance, so this second walk starts at the first entry
  // wherever the probes left the cursor.
  std::vector<Entry> walked;
  while (advanceKey(index, record, key)) walked.push_back({textOf(key), record});
  EXPECT_EQ(walked, all);
}

class ContainerTest : public ContainerFileTest {
 protected:
  std::string idx() const { return pathOf("TEST.IDX"); }
  std::string dat() const { return pathOf("TEST.DAT"); }
};

// Builds an index of the entries at path with a cache of cacheBuffers.
void buildIndex(Container& container, const std::string& path, size_t cacheBuffers,
                const std::vector<Entry>& entries) {
  startContainer(container, cacheBuffers);
  KeyIndex index;
  createKeyIndex(container, index, path, 3, true);
  // The entries must not repeat a pair of key and record, because insertKey returns false for one
  // that is present.
  for (const Entry& e : entries) ASSERT_TRUE(insertKey(index, e.second, keyOf(e.first)));
  // The root number reaches the header on disk only with this close; until then the file reads as
  // an empty index.
  closeKeyIndex(index);
}

// Few keys of every length, with shared first bytes and bytes above 127,
// one of them taking a large share of the entries.
const std::vector<std::string> kFewKeys = {"",
                                           std::string(1, '\0'),
                                           std::string(2, '\0'),
                                           "A",
                                           "AB",
                                           "ABC",
                                           "ABD",
                                           "B",
                                           "\x80"
                                           "A",
                                           "\xff",
                                           "\xff\xff\xff",
                                           "Z\x01"};

std::vector<Entry> manyEqualKeys(size_t count, bool shuffledRecords, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<int32_t> records(count);
  // Records run from 1, as 0 is the header's place, and each is used once. No pair can therefore
  // repeat, however often a key does.
  for (size_t i = 0; i < count; ++i) records[i] = int32_t(i + 1);
  if (shuffledRecords) std::shuffle(records.begin(), records.end(), random);
  std::vector<Entry> entries;
  for (size_t i = 0; i < count; ++i) {
    // Slot 5 of kFewKeys is "ABC". It gets 40% directly and a twelfth of the other 60%, about 45%
    // in all, so its run spans many pages.
    size_t pick = random() % 10 < 4 ? 5 : random() % kFewKeys.size();  // 40% and more to "ABC"
    entries.push_back({kFewKeys[pick], records[i]});
  }
  return entries;
}

// Checks the same file twice: first its raw bytes through checkTree, then the answers of the
// container's own lookups. The container must already be started, and its cache size is the one
// the lookups run with.
void checkIndexAgainstEntries(Container& container, const std::string& path,
                              const std::vector<Entry>& entries) {
  std::multimap<std::string, int32_t> model;
  for (const Entry& e : entries) model.emplace(e.first, e.second);
  Shape shape = checkTree(readFileBytes(path));
  EXPECT_EQ(shape.entries, sortedModel(model));
  KeyIndex index;
  ASSERT_TRUE(openKeyIndex(container, index, path, 3, true).ok());
  std::vector<std::string> probes = kFewKeys;
  // These keys fall into gaps between present ones: "AA" between "A" and "AB", "ZZZ" between
  // "Z\x01" and "\x80A", "\xff\xff\xfe" just before the largest key.
  for (const char* absent : {"AA", "ABE", "C", "\xfe", "ZZZ", "\xff\xff\xfe"}) probes.push_back(absent);
  // Built by length because a string literal would end at its first zero byte. It differs from the
  // present keys of one and two zero bytes only in its length.
  probes.push_back(std::string(3, '\0'));
  compareWithModel(index, model, probes);
  closeKeyIndex(index);
}

TEST_F(ContainerTest, ManyEqualKeysAgreeWithModelAndKeepTheTreeRules) {
  for (bool shuffled : {false, true}) {
    SCOPED_TRACE(shuffled ? "records in random order" : "records ascending");
    std::vector<Entry> entries = manyEqualKeys(40000, shuffled, shuffled ? 7 : 3);
    buildIndex(container, idx(), kPageCacheBuffers, entries);
    checkIndexAgainstEntries(container, idx(), entries);
    // Three levels hold at most 16 + 17 * 16 + 289 * 16 = 4912 entries, so 40000 cannot fit in
    // fewer than four.
    EXPECT_GE(checkTree(readFileBytes(idx())).depth, 4);
  }
}

// A cache of only 14 buffers writes changed pages back as they are reused;
// the file must come out the same as with the large cache.
TEST_F(ContainerTest, SmallCacheWritesTheSameFile) {
  std::vector<Entry> entries = manyEqualKeys(20000, true, 11);
  buildIndex(container, idx(), kPageCacheBuffers, entries);
  std::string large = readFileBytes(idx());
  // 20000 entries need at least 20000 / 16 = 1250 pages, so 14 buffers are reused over and over
  // during the build.
  buildIndex(container, pathOf("SMALL.IDX"), 14, entries);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two files of more than 240 KB
  // each.
  EXPECT_TRUE(readFileBytes(pathOf("SMALL.IDX")) == large);
  startContainer(container, 14);
  checkIndexAgainstEntries(container, pathOf("SMALL.IDX"), entries);
}

TEST_F(ContainerTest, InsertOfThePresentKeyAndRecordEntersNothing) {
  KeyIndex index;
  createKeyIndex(container, index, idx(), 3, true);
  EXPECT_TRUE(insertKey(index, 5, keyOf("AB")));
  EXPECT_TRUE(insertKey(index, 6, keyOf("AB")));
  // What must be unique is the pair: "AB" took record 6 beside record 5, but a second 5 is
  // refused. Record 5 under "ABC" below is a new pair again.
  EXPECT_FALSE(insertKey(index, 5, keyOf("AB")));
  EXPECT_TRUE(insertKey(index, 5, keyOf("ABC")));
  closeKeyIndex(index);
  EXPECT_EQ(checkTree(readFileBytes(idx())).entries, (std::vector<Entry>{{"AB", 5}, {"AB", 6}, {"ABC", 5}}));
}

TEST_F(ContainerTest, WithoutDuplicatesAnEqualKeyIsRefused) {
  KeyIndex index;
  createKeyIndex(container, index, idx(), 3, false);
  EXPECT_TRUE(insertKey(index, 4, keyOf("AB")));
  // Without duplicates the key alone decides, so another record number does not help. The lookup
  // below shows that the refused insert left record 4 in place.
  EXPECT_FALSE(insertKey(index, 2, keyOf("AB")));
  EXPECT_TRUE(insertKey(index, 1, keyOf("A")));
  int32_t record = 0;
  EXPECT_TRUE(lookupKey(index, keyOf("AB"), record));
  EXPECT_EQ(record, 4);
  IndexKey key;
  // "A" sorts before "AB" although it was inserted later, so nothing follows "AB".
  EXPECT_FALSE(advanceKey(index, record, key));
  closeKeyIndex(index);
}

// The exact bytes of a small index: header, then one root page whose items
// ascend by key (shorter first), then record number; a key of 4 is cut to 3.
TEST_F(ContainerTest, SmallIndexBytesArePinned) {
  KeyIndex index;
  createKeyIndex(container, index, idx(), 3, true);
  insertKey(index, 1, keyOf("B"));
  insertKey(index, 2, keyOf("AB"));
  insertKey(index, 3, keyOf(""));
  insertKey(index, 4, keyOf("B"));
  insertKey(index, 5, keyOf("ABCD"));
  closeKeyIndex(index);
  // The header is an empty free chain (ffffffff), its count 0, root page 1 and the record length
  // c500, that is 197, filled up with zeros. In the page below, each row is record, child, key
  // length and three key bytes.
  std::string expected = fromHex("ffffffff 00000000 01000000 c500") + std::string(183, '\0') +
                         fromHex(
                             "05 00000000"
                             "03000000 00000000 00 000000"
                             "02000000 00000000 02 414200"
                             "05000000 00000000 03 414243"
                             "01000000 00000000 01 420000"
                             "04000000 00000000 01 420000") +
                         std::string(11 * 12, '\0');
  EXPECT_EQ(readFileBytes(idx()), expected);
}

TEST_F(ContainerTest, RecordFileBytesArePinned) {
  RecordFile file;
  // The header takes the place of record 0. Its fields need 14 bytes, so with records of 15 it is
  // padded with one zero byte.
  ASSERT_TRUE(createRecordFile(container, file, dat(), 15).ok());
  uint8_t a[15], b[15];
  for (int i = 0; i < 15; ++i) {
    a[i] = uint8_t(i + 1);
    b[i] = uint8_t(0xA0 + i);
  }
  EXPECT_EQ(appendRecord(file, a), 1);
  EXPECT_EQ(appendRecord(file, b), 2);
  uint8_t back[15];
  readRecord(file, 1, back);  // still in the write buffer
  EXPECT_EQ(std::string(back, back + 15), std::string(a, a + 15));
  closeRecordFile(file);
  EXPECT_EQ(readFileBytes(dat()),
            fromHex("ffffffff 00000000 00000000 0f00 00") + std::string(a, a + 15) + std::string(b, b + 15));
  ASSERT_TRUE(openRecordFile(container, file, dat(), 15).ok());
  // The next number follows from the size: 45 bytes of 15 each are the header and records 1 and 2,
  // so 3 comes next.
  EXPECT_EQ(file.nextRecord, 3);
  readRecord(file, 2, back);
  EXPECT_EQ(std::string(back, back + 15), std::string(b, b + 15));
  EXPECT_EQ(appendRecord(file, a), 3);
  closeRecordFile(file);
  EXPECT_EQ(readFileBytes(dat()).size(), 4u * 15);
}

TEST_F(ContainerTest, AppendTakesTheFreeChainFirst) {
  // Records 1 to 3, records 3 and 1 free in that order.
  std::string file = fromHex("03000000 02000000 00000000 0e00") + fromHex("ffffffff") + std::string(10, 'a') +
                     std::string(14, 'b') + fromHex("01000000") + std::string(10, 'c');
  // A free record keeps the number of the next free one in its first four bytes. The header names
  // 3, record 3 names 1, and record 1 holds ffffffff, which ends the chain; the count of 2 agrees.
  writeFileBytes(dat(), file);
  RecordFile records;
  ASSERT_TRUE(openRecordFile(container, records, dat(), 14).ok());
  uint8_t r[14];
  std::fill(r, r + 14, uint8_t('x'));
  EXPECT_EQ(appendRecord(records, r), 3);
  EXPECT_EQ(appendRecord(records, r), 1);
  // With the chain used up, the append goes to the end of the file. Record 2 was never free and
  // must keep its bytes.
  EXPECT_EQ(appendRecord(records, r), 4);
  closeRecordFile(records);
  std::string after = readFileBytes(dat());
  EXPECT_EQ(after.substr(0, 14), fromHex("ffffffff 00000000 00000000 0e00"));
  EXPECT_EQ(after.substr(14), std::string(14, 'x') + std::string(14, 'b') + std::string(28, 'x'));
}

TEST_F(ContainerTest, FilesThatCannotBeOpenedOrCreatedReportFalse) {
  RecordFile file;
  KeyIndex index;
  EXPECT_FALSE(openRecordFile(container, file, dat(), 15).ok());
  EXPECT_FALSE(openKeyIndex(container, index, idx(), 3, true).ok());
  // createRecordFile hands the failure back to its caller, whereas createKeyIndex goes through the
  // fatal path, as KeyIndexThatCannotBeCreatedIsFatal shows.
  EXPECT_FALSE(createRecordFile(container, file, pathOf("NO/SUCH/TEST.DAT"), 15).ok());
  EXPECT_FALSE(file.isOpen);
  closeRecordFile(file);  // not open: nothing happens
  closeKeyIndex(index);
}

TEST_F(ContainerTest, FirstInsertMakesPageOneTheRoot) {
  KeyIndex index;
  createKeyIndex(container, index, idx(), 3, true);
  // The header page is on disk as soon as the index is created, before any insert.
  EXPECT_EQ(readFileBytes(idx()).size(), 197u);
  insertKey(index, 1, keyOf("QRS"));
  closeKeyIndex(index);
  std::string file = readFileBytes(idx());
  ASSERT_EQ(file.size(), 2u * 197);
  EXPECT_EQ(le32(file, 8), 1u);
  ParsedPage root = parsePage(file, 1);
  EXPECT_EQ(root.count, 1);
  EXPECT_EQ(root.left, 0);
  EXPECT_EQ(root.items[0].record, 1);
  EXPECT_EQ(root.items[0].child, 0);
  EXPECT_EQ(root.items[0].key, "QRS");
}

// Reads only the slots within the count; the slots behind them may hold leftovers of an earlier
// state.
std::vector<int32_t> recordsOf(const ParsedPage& page) {
  std::vector<int32_t> r;
  for (int k = 0; k < page.count; ++k) r.push_back(page.items[size_t(k)].record);
  return r;
}
// Both ends are included: range(18, 32, 2) gives the 8 numbers 18, 20, ..., 32.
std::vector<int32_t> range(int32_t from, int32_t to, int32_t step = 1) {
  std::vector<int32_t> r;
  for (int32_t v = from; v <= to; v += step) r.push_back(v);
  return r;
}

// A 17th item splits the page in two pages of 8 and carries the middle item
// into a new root, whichever slot the new item belongs to.
TEST_F(ContainerTest, SeventeenthItemSplitsThePage) {
  struct Case {
    int32_t inserted;  // into a page holding 2, 4, ..., 32
    std::vector<int32_t> left, right;
    int32_t middle;
  };
  // The 17 records in order divide into 8, 1 and 8. Inserting 5 gives 2, 4, 5, 6, 8, 10, 12, 14 on
  // the left, 16 going up and 18 to 32 on the right.
  const Case cases[] = {
      {5, {2, 4, 5, 6, 8, 10, 12, 14}, range(18, 32, 2), 16},       // H = 2
      {1, {1, 2, 4, 6, 8, 10, 12, 14}, range(18, 32, 2), 16},       // H = 0
      {17, range(2, 16, 2), range(18, 32, 2), 17},                  // H = 8: the new item goes up
      {19, range(2, 16, 2), {19, 20, 22, 24, 26, 28, 30, 32}, 18},  // H = 9
      {33, range(2, 16, 2), {20, 22, 24, 26, 28, 30, 32, 33}, 18},  // H = 16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inserted);
    startContainer(container);
    KeyIndex index;
    createKeyIndex(container, index, idx(), 3, true);
    // All entries share one key, so the record number alone decides where the new item belongs.
    for (int32_t r = 2; r <= 32; r += 2) insertKey(index, r, keyOf("K"));
    // In a key index this field holds the root's page number. The split keeps the lower half in
    // page 1, puts the upper half in page 2 and makes page 3 the root.
    EXPECT_EQ(index.records.spare, 1);
    insertKey(index, c.inserted, keyOf("K"));
    EXPECT_EQ(index.records.spare, 3);
    closeKeyIndex(index);
    std::string file = readFileBytes(idx());
    ASSERT_EQ(file.size(), 4u * 197);
    ParsedPage root = parsePage(file, 3), left = parsePage(file, 1), right = parsePage(file, 2);
    EXPECT_EQ(root.count, 1);
    EXPECT_EQ(root.left, 1);
    EXPECT_EQ(root.items[0].record, c.middle);
    EXPECT_EQ(root.items[0].child, 2);
    EXPECT_EQ(recordsOf(left), c.left);
    EXPECT_EQ(recordsOf(right), c.right);
    // Slots beyond the count keep what the page held before the split.
    for (int k = 8; k < 16; ++k) EXPECT_EQ(left.items[size_t(k)].record, 2 * (k + 1));
  }
}

// The tree check finds each kind of broken tree, so that it cannot pass a
// file that the container wrote wrongly.
TEST_F(ContainerTest, TreeCheckFindsBrokenTrees) {
  std::vector<Entry> entries;
  // 400 entries give exactly three levels: two hold at most 288, and four need at least 1457 when
  // pages other than the root carry 8 or more. The cases below rely on a root, an inner page and a
  // leaf.
  for (int32_t r = 1; r <= 400; ++r) entries.push_back({r % 3 == 0 ? "A" : "B", r});
  buildIndex(container, idx(), kPageCacheBuffers, entries);
  const std::string valid = readFileBytes(idx());
  // The undamaged file must pass without a failure, or the failures counted below would prove
  // nothing about the damage.
  ASSERT_EQ(treeCheckFailures(valid), 0);
  const int32_t root = int32_t(le32(valid, 8));
  const int32_t inner = parsePage(valid, root).left;
  ASSERT_NE(inner, 0);
  const int32_t leaf = parsePage(valid, inner).left;
  ASSERT_NE(leaf, 0);
  ASSERT_EQ(parsePage(valid, leaf).left, 0) << "three levels";
  // Offsets of the first leaf's first two items. Swapping the 12 bytes of each keeps both items
  // whole and disturbs only their order.
  const size_t leafAt = size_t(leaf) * 197, item1 = leafAt + 5, item2 = item1 + 12;
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  // Each damage aims at one rule, though it may break others too: pointing the root's left child
  // at a leaf also leaves the bypassed inner page outside the tree. The check below therefore asks
  // for at least one failure, not an exact number.
  const Case cases[] = {
      {"two items swapped", [&](std::string& f) { std::swap_ranges(&f[item1], &f[item2], &f[item2]); }},
      {"a leaf of 7 items", [&](std::string& f) { f[leafAt] = 7; }},
      {"a leaf one level up", [&](std::string& f) { setLe32(f, size_t(root) * 197 + 1, uint32_t(leaf)); }},
      {"a page reached twice",
       [&](std::string& f) { setLe32(f, size_t(root) * 197 + 5 + 4, uint32_t(inner)); }},
      {"a child outside the file", [&](std::string& f) { setLe32(f, size_t(inner) * 197 + 1, 999); }},
      {"key length 4", [&](std::string& f) { f[item1 + 8] = 4; }},
      {"record number 0", [&](std::string& f) { setLe32(f, item1, 0); }},
      {"a free chain", [](std::string& f) { setLe32(f, 0, 2); }},
      {"a page outside the tree", [](std::string& f) { f += std::string(197, '\0'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = valid;
    c.damage(file);
    EXPECT_GT(treeCheckFailures(file), 0);
  }
}

TEST_F(ContainerTest, RootSplitAddsALevelWithOneItem) {
  KeyIndex index;
  createKeyIndex(container, index, idx(), 3, true);
  int32_t root = 0;
  int levels = 0;
  for (int32_t r = 1; levels < 3; ++r) {
    insertKey(index, r, keyOf("ME"));
    // The root's page number changes only when a level is added: from 0 to 1 with the first
    // insert, then to 3 with the 17th. Inserts that leave it alone are skipped.
    if (index.records.spare == root) continue;
    root = index.records.spare;
    ++levels;
    // Closing brings the pages and the new root number to disk, which checkTree needs. The index
    // is opened again below to go on inserting.
    closeKeyIndex(index);
    std::string file = readFileBytes(idx());
    Shape shape = checkTree(file);
    EXPECT_EQ(shape.depth, levels);
    EXPECT_EQ(parsePage(file, root).count, 1);
    EXPECT_EQ(int32_t(shape.entries.size()), r);
    ASSERT_TRUE(openKeyIndex(container, index, idx(), 3, true).ok());
  }
  closeKeyIndex(index);
}

TEST_F(ContainerTest, EmptyIndexFindsNothing) {
  KeyIndex index;
  createKeyIndex(container, index, idx(), 3, true);
  closeKeyIndex(index);
  ASSERT_TRUE(openKeyIndex(container, index, idx(), 3, true).ok());
  // A value no index would deliver, so the last check can tell that failed calls leave the record
  // number untouched.
  int32_t record = -7;
  IndexKey key;
  EXPECT_FALSE(lookupKey(index, keyOf("ABC"), record));
  EXPECT_FALSE(advanceKey(index, record, key));
  // A cleared cursor normally starts again at the first entry; without entries the second call
  // must fail as well.
  EXPECT_FALSE(advanceKey(index, record, key));
  EXPECT_EQ(record, -7);
  closeKeyIndex(index);
}

TEST_F(ContainerTest, AdvancePastTheLastEntryStartsAgainAtTheFirst) {
  KeyIndex index;
  createKeyIndex(container, index, idx(), 3, true);
  insertKey(index, 2, keyOf("B"));
  insertKey(index, 1, keyOf("A"));
  int32_t record = 0;
  IndexKey key;
  ASSERT_TRUE(lookupKey(index, keyOf("B"), record));
  EXPECT_EQ(record, 2);
  // This failure clears the cursor, which is why the same call succeeds on the next line and
  // returns the first entry.
  EXPECT_FALSE(advanceKey(index, record, key));
  ASSERT_TRUE(advanceKey(index, record, key));
  EXPECT_EQ(record, 1);
  EXPECT_EQ(textOf(key), "A");
  EXPECT_FALSE(lookupKey(index, keyOf("C"), record));
  ASSERT_TRUE(advanceKey(index, record, key)) << "a lookup past the end clears the cursor";
  EXPECT_EQ(record, 1);
  closeKeyIndex(index);
}

// The header on disk says root 0 until the index is closed, even when pages
// have been written back from a small cache.
TEST_F(ContainerTest, IndexNeverClosedReadsEmpty) {
  startContainer(container, 14);
  {
    KeyIndex unclosed;
    createKeyIndex(container, unclosed, idx(), 3, true);
    // 2000 entries take at least 125 pages, far more than the 14 buffers, so pages must go to disk
    // before any close.
    for (int32_t r = 1; r <= 2000; ++r) insertKey(unclosed, r, keyOf("AB"));
    EXPECT_GT(readFileBytes(idx()).size(), 197u) << "some pages were written back";
    // A second index on the same path reads the header from disk, where the root is still 0,
    // although pages with entries already follow it.
    KeyIndex reader;
    ASSERT_TRUE(openKeyIndex(container, reader, idx(), 3, true).ok());
    int32_t record = 0;
    IndexKey key;
    EXPECT_FALSE(lookupKey(reader, keyOf("AB"), record));
    EXPECT_FALSE(advanceKey(reader, record, key));
    closeKeyIndex(reader);
  }
  EXPECT_EQ(le32(readFileBytes(idx()), 8), 0u);
}

TEST_F(ContainerTest, ReopeningAnUnclosedIndexDropsItsPages) {
  startContainer(container, 14);
  KeyIndex index;
  createKeyIndex(container, index, idx(), 3, true);
  for (int32_t r = 1; r <= 500; ++r) insertKey(index, r, keyOf("AB"));
  // Opened again without a close. The root comes from the disk as 0, and the pages still in the
  // cache must not mix with those of the new tree.
  ASSERT_TRUE(openKeyIndex(container, index, idx(), 3, true).ok());
  int32_t record = 0;
  IndexKey key;
  EXPECT_FALSE(advanceKey(index, record, key));
  for (int32_t r = 1; r <= 500; ++r) insertKey(index, r, keyOf("CD"));
  closeKeyIndex(index);
  // The pages written back before the reopening stay in the file unused.
  ASSERT_TRUE(openKeyIndex(container, index, idx(), 3, true).ok());
  // The walk is compared directly instead of using checkTree, whose rule that every page belongs
  // to the tree does not hold with the old pages left in the file.
  std::vector<Entry> walked, expected;
  while (advanceKey(index, record, key)) walked.push_back({textOf(key), record});
  for (int32_t r = 1; r <= 500; ++r) expected.push_back({"CD", r});
  EXPECT_EQ(walked, expected);
  closeKeyIndex(index);
}

// ---- The fatal path ----

// "YYYY-MM-DD HH:MM:SS ".
bool isTimeStamp(const std::string& s) {
  // A 'd' stands for any digit and the other characters for themselves, including the final space.
  // Ranges are not checked, so month 99 would pass.
  const std::string form = "dddd-dd-dd dd:dd:dd ";
  if (s.size() != form.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (form[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != form[i]) return false;
  }
  return true;
}

// The report file ends its lines with CR LF where the screen text has LF, so the expected text is
// converted before the two are compared.
std::string withCrLf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The blocks of the error report file without their time stamps.
std::vector<std::string> reportBlocks(const std::string& hostPath) {
  std::string text = readFileBytes(hostPath);
  std::vector<std::string> blocks;
  size_t at = 0;
  while (at < text.size()) {
    // An empty line ends a block. Cutting there also removes the block's own last CR LF, which a
    // caller has to add again when comparing.
    size_t end = text.find("\r\n\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string block = text.substr(at, end - at);
    EXPECT_TRUE(isTimeStamp(block.substr(0, 20))) << block;
    blocks.push_back(block.size() >= 20 ? block.substr(20) : block);
    // Steps over the four bytes of the separator. For a last block without one, this lands past
    // the end and finishes the loop.
    at = end + 4;
  }
  return blocks;
}

// Appears in the hook's screen text, so a test that expects "hook 1" must set it to 0 first.
int hookCalls = 0;
void countingHook(Screen& screen) {
  ++hookCalls;
  screen.write("hook " + std::to_string(hookCalls) + "\n");
}

// Kept at file scope so that the hook can still use the file after the read that led to the fatal
// error.
RecordFile hookFile;
void failingHook(Screen& screen) {
  screen.write("hook\n");
  uint8_t r[15];
  // Record 99 lies beyond the file of the test that uses this hook, which raises a second fatal
  // error while the first is being handled.
  readRecord(hookFile, 99, r);
}

// A valid index of 17 entries: leaves 1 and 2, root 3.
std::string twoLevelIndex(Container& container, const std::string& path) {
  startContainer(container);
  KeyIndex index;
  createKeyIndex(container, index, path, 3, true);
  // The 17th insert splits the full page: records 1 to 8 stay in page 1, 9 goes up into page 3 and
  // 10 to 17 move to page 2.
  for (int32_t r = 1; r <= 17; ++r) insertKey(index, r, keyOf("KEY"));
  closeKeyIndex(index);
  return readFileBytes(path);
}

// Opening checks the header and the root number; damage deeper in the tree shows up only when the
// walk reads the page concerned.
void walkAll(Container& container, const std::string& path) {
  KeyIndex index;
  if (!openKeyIndex(container, index, path, 3, true).ok()) return;
  int32_t record;
  IndexKey key;
  while (advanceKey(index, record, key)) {
  }
  closeKeyIndex(index);
}

// Each kind of damage read from disk ends the program through the fatal
// path with its report, never with a crash or a hang.
TEST_F(ContainerTest, DamagedKeyIndexEndsThroughTheFatalPath) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    int error;
    std::string reason;
    int32_t record;
  };
  // The offsets follow the layout: 3 * 197 is the root's count, one byte further its left pointer,
  // and 197 + 5 + 8 the length byte of the first item in page 1. Page 4 is the first number
  // outside the file. The cycle makes leaf 1 point back to root 3.
  const Case cases[] = {
      {"item count 17", [](std::string& f) { f[3 * 197] = 17; }, 13, "a page holds more than 16 items", 3},
      {"key length 4", [](std::string& f) { f[197 + 5 + 8] = 4; }, 13, "a key is longer than the key length",
       1},
      {"child beyond the end", [](std::string& f) { setLe32(f, 3 * 197 + 1, 4); }, 13,
       "a child page lies beyond the end of the file", 3},
      {"negative child", [](std::string& f) { setLe32(f, 3 * 197 + 5 + 4, uint32_t(-2)); }, 13,
       "a child page lies beyond the end of the file", 3},
      {"root beyond the end", [](std::string& f) { setLe32(f, 8, 9); }, 13,
       "the root page lies beyond the end of the file", 9},
      {"cycle of child pointers", [](std::string& f) { setLe32(f, 197 + 1, 3); }, 13,
       "the tree is deeper than the file can hold", 3},
      {"root page cut short", [](std::string& f) { f.resize(3 * 197 + 100); }, 13,
       "the root page lies beyond the end of the file", 3},
      {"header cut short", [](std::string& f) { f.resize(100); }, 100, "a record was read short", 0},
      {"record length 196", [](std::string& f) { f[12] = char(196); }, 13,
       "the header gives record length 196, not 197", 0},
      {"record length 15", [](std::string& f) { f[12] = 15; }, 13,
       "the header gives record length 15, not 197", 0},
  };
  std::string valid = twoLevelIndex(container, idx());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = valid;
    c.damage(file);
    writeFileBytes(idx(), file);
    // Reports are appended to this file, so the previous case's block has to go for the count of
    // one block to hold.
    std::remove(kErrorReportFile.data());
    startContainer(container);
    hookCalls = 0;
    // Registered after startContainer, which clears the hook.
    registerFatalErrorHook(container, [this] { countingHook(run.screen); });
    EXPECT_EQ(stopCodeOf([&] { walkAll(container, idx()); }), 0);
    EXPECT_EQ(newScreenText(), fatalReportText(c.error, c.reason, idx(), c.record) + "hook 1\n");
    std::string line = fatalReportText(c.error, c.reason, idx(), c.record);
    std::vector<std::string> blocks = reportBlocks(pathOf(std::string(kErrorReportFile)));
    ASSERT_EQ(blocks.size(), 1u);
    // reportBlocks cut off the final CR LF together with the separator, so it is put back for the
    // comparison.
    EXPECT_EQ(blocks[0] + "\r\n", withCrLf(line));
  }
}

// A cycle in a file of many pages is found within the depth that the page
// count allows, not after walking every page.
TEST_F(ContainerTest, CycleInALargeFileEnds) {
  std::string file = fromHex("ffffffff 00000000 01000000 c500") + std::string(183, '\0');
  for (int32_t page = 1; page <= 5000; ++page) {
    std::string p(197, '\0');
    p[0] = 1;
    setLe32(p, 1, uint32_t(page % 5000 + 1));  // 1 -> 2 -> ... -> 5000 -> 1
    setLe32(p, 5, 1);
    setLe32(p, 9, uint32_t(page % 5000 + 1));
    file += p;
  }
  writeFileBytes(idx(), file);
  EXPECT_EQ(stopCodeOf([&] { walkAll(container, idx()); }), 0);
  // The walk stops at page 6, the sixth level. With at least 8 items in each page below the root,
  // six levels need 1 + 2 + 18 + 162 + 1458 + 13122 = 14763 pages, and the file has 5000.
  EXPECT_EQ(newScreenText(), fatalReportText(13, "the tree is deeper than the file can hold", idx(), 6));
}

// A free chain that names a page of the tree (here the full root, which a
// split is about to use) must not hand that page out as a new one: two
// cache buffers would hold one page, and the stale one would later be
// written over the file or given back to an index that no longer exists.
TEST_F(ContainerTest, FreeChainThroughAPageInUseIsFatal) {
  std::string file = fromHex("01000000 02000000 01000000 c500") + std::string(183, '\0');
  std::string root(197, '\0');
  // Sixteen items fill the root, so the one insert below must split it and ask for a new page. The
  // header's free chain then offers page 1, the root itself.
  root[0] = 16;
  for (int k = 0; k < 16; ++k) {
    setLe32(root, 5 + 12 * size_t(k), uint32_t(k + 1));
    root[5 + 12 * size_t(k) + 8] = 1;
    root[5 + 12 * size_t(k) + 9] = 'K';
  }
  file += root;
  // Empty pages 2 to 17 follow the root in the file, so the file is long enough and the report
  // must name the page in use, not a chain that leaves the file.
  for (int page = 2; page <= 17; ++page) file += std::string(197, '\0');
  writeFileBytes(idx(), file);
  EXPECT_EQ(stopCodeOf([&] {
              KeyIndex index;
              ASSERT_TRUE(openKeyIndex(container, index, idx(), 3, true).ok());
              insertKey(index, 17, keyOf("K"));
            }),
            0);
  EXPECT_EQ(newScreenText(), fatalReportText(13, "the free chain leads to a page in use", idx(), 1));
}

TEST_F(ContainerTest, DamagedRecordFileEndsThroughTheFatalPath) {
  struct Case {
    const char* name;
    std::string file;
    std::function<void(RecordFile&)> action;
    int error;
    std::string reason;
    int32_t record;
  };
  std::string header = fromHex("ffffffff 00000000 00000000 0f00 00");
  uint8_t r[15] = {};
  // The header and 30 bytes make records 1 and 2, so 3 is the first number outside. The count case
  // names a free record while the count is 0. A header of 14 bytes holds every field and still
  // fails, because a whole record of 15 is read.
  const Case cases[] = {
      {"record beyond the end", header + std::string(30, 'a'), [&](RecordFile& f) { readRecord(f, 3, r); },
       13, "a record number lies beyond the end of the file", 3},
      {"record 0", header + std::string(30, 'a'), [&](RecordFile& f) { readRecord(f, 0, r); }, 13,
       "a record number lies beyond the end of the file", 0},
      {"free chain beyond the end", fromHex("07000000 01000000 00000000 0f00 00") + std::string(30, 'a'),
       [&](RecordFile& f) { appendRecord(f, r); }, 13, "the free chain leaves the file", 7},
      {"free chain longer than its count",
       fromHex("01000000 00000000 00000000 0f00 00") + std::string(30, 'a'),
       [&](RecordFile& f) { appendRecord(f, r); }, 13, "the free chain is longer than its count", 1},
      {"record length 16", fromHex("ffffffff 00000000 00000000 1000 00") + std::string(30, 'a'),
       [](RecordFile&) {}, 13, "the header gives record length 16, not 15", 0},
      {"header cut short", header.substr(0, 10), [](RecordFile&) {}, 100, "a record was read short", 0},
      {"header of 14 bytes", header.substr(0, 14), [](RecordFile&) {}, 100, "a record was read short", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(dat(), c.file);
    startContainer(container);
    EXPECT_EQ(stopCodeOf([&] {
                RecordFile file;
                // In the header cases the open itself ends the run, which is why their actions are
                // empty.
                if (openRecordFile(container, file, dat(), 15).ok()) c.action(file);
                closeRecordFile(file);
              }),
              0);
    EXPECT_EQ(newScreenText(), fatalReportText(c.error, c.reason, dat(), c.record));
  }
}

TEST_F(ContainerTest, KeyLengthAboveThreeIsFatal) {
  KeyIndex index;
  EXPECT_EQ(stopCodeOf([&] { createKeyIndex(container, index, idx(), 4, true); }), 0);
  EXPECT_EQ(newScreenText(), fatalReportText(1, "a key length above 3", idx(), -1));
  // A well-formed index is built first, so the key length passed to the open is the only thing
  // left to object to.
  twoLevelIndex(container, idx());
  EXPECT_EQ(stopCodeOf([&] { (void)openKeyIndex(container, index, idx(), 4, true); }), 0);
  EXPECT_EQ(newScreenText(), fatalReportText(1, "a key length above 3", idx(), -1));
}

TEST_F(ContainerTest, KeyIndexThatCannotBeCreatedIsFatal) {
  KeyIndex index;
  EXPECT_EQ(stopCodeOf([&] { createKeyIndex(container, index, pathOf("NO/SUCH/TEST.IDX"), 3, true); }), 0);
  EXPECT_EQ(newScreenText(),
            fatalReportText(3, "the key index cannot be created", pathOf("NO/SUCH/TEST.IDX"), -1));
}

TEST_F(ContainerTest, FatalErrorInsideTheHookEndsAtOnce) {
  writeFileBytes(dat(), fromHex("ffffffff 00000000 00000000 0f00 00") + std::string(15, 'a'));
  // "hook" stands only once: the error raised inside the hook is reported, but the hook is not run
  // a second time for it.
  std::string expected = fatalReportText(13, "a record number lies beyond the end of the file", dat(), 5) +
                         "hook\n" +
                         fatalReportText(13, "a record number lies beyond the end of the file", dat(), 99);
  EXPECT_EQ(stopCodeOf([&] {
              ASSERT_TRUE(openRecordFile(container, hookFile, dat(), 15).ok());
              registerFatalErrorHook(container, [this] { failingHook(run.screen); });
              uint8_t r[15];
              readRecord(hookFile, 5, r);
            }),
            0);
  EXPECT_EQ(newScreenText(), expected);
  // Both errors reach the report file too, each as its own block.
  EXPECT_EQ(reportBlocks(pathOf(std::string(kErrorReportFile))).size(), 2u);
  // hookFile outlives the test and the stop left it open, so it has to be released here.
  abandonRecordFile(hookFile);
}

// These files are at file scope because the hooks are plain functions that capture nothing and
// must still reach the file being closed.
RecordFile closingFile;
void abandonClosingFile() { abandonRecordFile(closingFile); }
KeyIndex closingIndex;
void abandonClosingIndex() { abandonKeyIndex(closingIndex); }

// A close whose write fails stops through the hook, which closes the file
// without writing: nothing stays open for a later run in the process, and
// the files hold what they held before the close.
TEST_F(ContainerTest, AFailedCloseLeavesTheFilesClosedAndUnwritten) {
  platform::FaultFileSystem faults(platform::hostFileSystem());
  run.disk.useFileSystem(faults);
  uint8_t record[15] = {'r'};
  ASSERT_TRUE(createRecordFile(container, closingFile, dat(), 15).ok());
  appendRecord(closingFile, record);
  // Taken while the appended record is still in the write buffer, so it holds only what the
  // creation wrote.
  const std::string data = readFileBytes(dat());
  registerFatalErrorHook(container, abandonClosingFile);
  // Armed just before the close, because the count runs from this call: the next write fails, not
  // the first one of the test.
  faults.failNth(platform::FaultFileSystem::Kind::kWrite, 1, EIO);
  EXPECT_EQ(stopCodeOf([] { closeRecordFile(closingFile); }), 0);
  EXPECT_FALSE(closingFile.file.isOpen());
  EXPECT_EQ(readFileBytes(dat()), data);

  // Starting again removes the first hook, so the second failure runs only the hook for the index.
  startContainer(container);
  createKeyIndex(container, closingIndex, idx(), 3, true);
  insertKey(closingIndex, 1, keyOf("KEY"));
  const std::string index = readFileBytes(idx());
  registerFatalErrorHook(container, abandonClosingIndex);
  faults.failNth(platform::FaultFileSystem::Kind::kWrite, 1, EIO);
  EXPECT_EQ(stopCodeOf([] { closeKeyIndex(closingIndex); }), 0);
  EXPECT_FALSE(closingIndex.records.file.isOpen());
  EXPECT_EQ(readFileBytes(idx()), index);
  // faults is a local object, so the disk has to return to the host file system before the test
  // ends.
  run.disk.useFileSystem(platform::hostFileSystem());
  // Both reports name record 1, so the appended record and the root page are written ahead of the
  // header.
  EXPECT_EQ(newScreenText(), fatalReportText(101, "a record was written short", dat(), 1) +
                                 fatalReportText(101, "a record was written short", idx(), 1));
}

TEST_F(ContainerTest, FatalExitCodeIsTheProgramsSetting) {
  // These 15 bytes are one whole header record, so the read succeeds and the stop comes from the
  // record length of 16.
  writeFileBytes(dat(), fromHex("ffffffff 00000000 00000000 1000 00"));
  const std::string report = fatalReportText(13, "the header gives record length 16, not 15", dat(), 0);
  setFatalExitCode(container, 1);
  EXPECT_EQ(stopCodeOf([&] {
              RecordFile file;
              (void)openRecordFile(container, file, dat(), 15);  // the stop it makes is what is checked
            }),
            1);
  EXPECT_EQ(newScreenText(), report);
  // With this setting the stop code is the number of the error itself, here 13, instead of a fixed
  // value.
  setFatalExitCode(container, kFatalExitErrorNumber);
  EXPECT_EQ(stopCodeOf([&] {
              RecordFile file;
              (void)openRecordFile(container, file, dat(), 15);  // the stop it makes is what is checked
            }),
            13);
  EXPECT_EQ(newScreenText(), report);
  // A new start of the container is the door's 0 again.
  startContainer(container);
  EXPECT_EQ(stopCodeOf([&] {
              RecordFile file;
              (void)openRecordFile(container, file, dat(), 15);  // the stop it makes is what is checked
            }),
            0);
}

TEST_F(ContainerTest, StartContainerClearsTheHook) {
  writeFileBytes(dat(), fromHex("ffffffff 00000000 00000000 1000 00"));
  registerFatalErrorHook(container, [this] { countingHook(run.screen); });
  // The hook registered just above must be gone after this call, so the report appears without the
  // hook's line and the counter stays at 0.
  startContainer(container);
  hookCalls = 0;
  RecordFile file;
  EXPECT_EQ(stopCodeOf([&] { (void)openRecordFile(container, file, dat(), 15); }), 0);
  EXPECT_EQ(newScreenText(), fatalReportText(13, "the header gives record length 16, not 15", dat(), 0));
  EXPECT_EQ(hookCalls, 0);
}

// Files opened for reading only (the door's search): a lookup and the close
// write nothing at all, and a write into them is refused through the fatal
// path (5) without touching the file.
TEST_F(ContainerTest, FilesOpenedForReadingAreNeverWritten) {
  uint8_t record[15] = {'r'};
  {
    RecordFile file;
    KeyIndex index;
    ASSERT_TRUE(createRecordFile(container, file, dat(), 15).ok());
    appendRecord(file, record);
    closeRecordFile(file);
    createKeyIndex(container, index, idx(), 3, true);
    insertKey(index, 1, keyOf("KEY"));
    closeKeyIndex(index);
  }
  const std::string data = readFileBytes(dat()), keys = readFileBytes(idx());
  // No fault is armed here; the wrapper serves to count the writes made after the files were
  // built.
  platform::FaultFileSystem faults(platform::hostFileSystem());
  run.disk.useFileSystem(faults);
  RecordFile file;
  KeyIndex index;
  const platform::FileResult opened = openRecordFile(container, file, dat(), 15, OpenFor::kRead);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.code(), 0);
  ASSERT_TRUE(openKeyIndex(container, index, idx(), 3, true, OpenFor::kRead).ok());
  int32_t number = 0;
  EXPECT_TRUE(lookupKey(index, keyOf("KEY"), number));
  readRecord(file, number, record);
  closeKeyIndex(index);
  closeRecordFile(file);
  // Checked after both closes, so it also covers a header or page that a close might write back.
  EXPECT_EQ(faults.count(platform::FaultFileSystem::Kind::kWrite), 0);
  ASSERT_TRUE(openRecordFile(container, file, dat(), 15, OpenFor::kRead).ok());
  // The append and the close are both inside, so the stop counts whether the write is refused at
  // once or when the buffer is emptied. The report names record 2, the number after the only one
  // present.
  EXPECT_EQ(stopCodeOf([&] {
              appendRecord(file, record);
              closeRecordFile(file);
            }),
            0);
  // The stop leaves the file open with an append that cannot be written, so it is released without
  // writing before the file system is exchanged.
  abandonRecordFile(file);
  run.disk.useFileSystem(platform::hostFileSystem());
  EXPECT_EQ(readFileBytes(dat()), data);
  EXPECT_EQ(readFileBytes(idx()), keys);
  EXPECT_EQ(newScreenText(), fatalReportText(5, "the file is open for reading only", dat(), 2));
  // A file that cannot be opened gives its DOS error.
  const platform::FileResult missing =
      openRecordFile(container, file, pathOf("NONE.DAT"), 15, OpenFor::kRead);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.code(), 2);
}

}  // namespace
