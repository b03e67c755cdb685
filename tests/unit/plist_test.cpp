// Property lists: record order and links, property chains, lookups, release.
#include "base/plist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/xmalloc.h"

namespace {

// The lookup gives the address of the value, not the value, so there are two nulls to check: no
// such property, and a property whose value is null. Both read as "(none)".
std::string nom(plist_record* rec) {
  char** v = plist_record_get(rec, "NOM");
  return v != nullptr && *v != nullptr ? *v : "(none)";
}

// The value is a copy from xstrdup because the list releases its values together with the records.
// The check is an EXPECT since ASSERT can't be used in a function that returns a value.
plist_record* record_named(plist* list, const char* name) {
  plist_record* rec = plist_add_record(list);
  EXPECT_NE(nullptr, plist_add_prop(rec, "NOM", xstrdup(name)));
  return rec;
}

TEST(Plist, RecordsAreWalkedNewestFirstWithPrevLinks) {
  plist* list = plist_new();
  ASSERT_NE(nullptr, list);
  ASSERT_NE(nullptr, list->name);
  EXPECT_STREQ("", list->name);
  plist_record* a = record_named(list, "A");
  plist_record* b = record_named(list, "B");
  plist_record* c = record_named(list, "C");

  // New records go in at the head, so next leads to older records and prev to newer ones.
  std::vector<std::string> walk;
  for (plist_record* r = list->records; r != nullptr; r = r->next) walk.push_back(nom(r));
  EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}), walk);
  EXPECT_EQ(nullptr, c->prev);
  EXPECT_EQ(c, b->prev);
  EXPECT_EQ(b, a->prev);
  EXPECT_EQ(nullptr, a->next);
  EXPECT_EQ(-1, plist_free(list));
}

TEST(Plist, DropHeadReleasesOnlyTheNewestRecord) {
  plist* list = plist_new();
  plist_record* a = record_named(list, "A");
  record_named(list, "B");
  // Taken after both records exist, so the drop in the count can only come from releasing B.
  int used = stxmemused;
  plist_drop_head(list);
  EXPECT_LT(stxmemused, used);  // the record, its property, name and value
  EXPECT_EQ(a, list->records);
  // A is now the head. If its prev were not cleared, it would still point to the released record.
  EXPECT_EQ(nullptr, a->prev);
  EXPECT_EQ("A", nom(a));
  plist_drop_head(list);
  EXPECT_EQ(nullptr, list->records);
  plist_drop_head(list);  // empty: nothing happens
  plist_drop_head(nullptr);
  EXPECT_EQ(-1, plist_free(list));
}

TEST(Plist, PropertiesPrependAndLookupIsExactAndFirstWins) {
  plist* list = plist_new();
  plist_record* rec = plist_add_record(list);
  ASSERT_NE(nullptr, plist_add_prop(rec, "NOM", xstrdup("c:")));
  ASSERT_NE(nullptr, plist_add_prop(rec, "ISDIR", xstrdup("v")));
  EXPECT_STREQ("ISDIR", rec->props->name);
  EXPECT_STREQ("NOM", rec->props->next->name);
  EXPECT_EQ(nullptr, rec->props->next->next);

  // Names are compared with regard to case.
  EXPECT_EQ(nullptr, plist_record_get(rec, "nom"));
  EXPECT_EQ(nullptr, plist_record_get(rec, nullptr));
  EXPECT_EQ(nullptr, plist_record_get(nullptr, "NOM"));

  // The newest property of a name hides the older one; a null value is allowed.
  ASSERT_NE(nullptr, plist_add_prop(rec, "NOM", nullptr));
  char** v = plist_record_get(rec, "NOM");
  // The address is there although the value is null, which is how a caller tells an empty property
  // from a missing one.
  ASSERT_NE(nullptr, v);
  EXPECT_EQ(nullptr, *v);

  // Empty or null names are refused and leave the chain as it was.
  plist_prop* head = rec->props;
  // A refused call does not take over the value. It stays with the caller, who can pass it again
  // and must release it, as is done with xmfree below.
  char* value = xstrdup("x");
  EXPECT_EQ(nullptr, plist_add_prop(rec, "", value));
  EXPECT_EQ(nullptr, plist_add_prop(rec, nullptr, value));
  EXPECT_EQ(head, rec->props);
  xmfree(value);
  EXPECT_EQ(-1, plist_free(list));
}

TEST(Plist, OwnChainLookupClearAndRelease) {
  plist* list = plist_new();
  // The container's chain in append order, as its builder makes it.
  plist_record holder{nullptr, nullptr, nullptr};
  // Properties are prepended, so the one that is to come first in the chain is added last.
  plist_add_prop(&holder, "K", xstrdup("second"));
  plist_add_prop(&holder, "K", xstrdup("first"));
  // The list takes over the chain. The holder on the stack only lent its head pointer and is not
  // released itself.
  list->props = holder.props;

  char** v = plist_get(list, "K");
  ASSERT_NE(nullptr, v);
  EXPECT_STREQ("first", *v);
  EXPECT_EQ(nullptr, plist_get(list, "k"));
  EXPECT_EQ(nullptr, plist_get(nullptr, "K"));

  // Clearing with no records changes nothing; with records it leaves the chain.
  EXPECT_EQ(list, plist_clear(list));
  EXPECT_EQ(nullptr, list->records);
  record_named(list, "A");
  record_named(list, "B");
  EXPECT_EQ(list, plist_clear(list));
  EXPECT_EQ(nullptr, list->records);
  // The records and the list's own properties are separate chains, and clearing touches only the
  // records.
  EXPECT_NE(nullptr, plist_get(list, "K"));

  EXPECT_EQ(-1, plist_free_chain(list));
  // The head pointer is reset with the release, so a second plist_free_chain and the final
  // plist_free find an empty chain rather than released properties.
  EXPECT_EQ(nullptr, list->props);
  EXPECT_EQ(-1, plist_free_chain(list));
  EXPECT_EQ(nullptr, plist_clear(nullptr));
  EXPECT_EQ(nullptr, plist_add_record(nullptr));
  EXPECT_EQ(0, plist_free(nullptr));
  EXPECT_EQ(-1, plist_free(list));
}

TEST(Plist, ReleaseReturnsEveryPooledByte) {
  // Taken before plist_new, so the container and its name have to be given back as well, not just
  // the records.
  int before = stxmemused;
  plist* list = plist_new();
  for (const char* n : {"a", "b", "c"}) {
    plist_record* rec = record_named(list, n);
    plist_add_prop(rec, "ISDIR", xstrdup("v"));
  }
  plist_record holder{nullptr, nullptr, nullptr};
  plist_add_prop(&holder, "K", xstrdup("v"));
  // With this chain attached, plist_free has both kinds of chain to release.
  list->props = holder.props;
  EXPECT_GT(stxmemused, before);
  EXPECT_EQ(-1, plist_free(list));
  EXPECT_EQ(before, stxmemused);
}

}  // namespace
