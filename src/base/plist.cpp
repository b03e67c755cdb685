// Property lists over the pooled allocator.
#include "base/plist.h"

#include <cstring>

#include "base/xmalloc.h"

plist* plist_new() {
  plist* list = static_cast<plist*>(xmalloc(sizeof(plist)));
  if (list == nullptr) return nullptr;
  // A failed copy does not fail the call, so plist_free checks the name before releasing it.
  list->name = xstrdup("");
  list->records = nullptr;
  list->props = nullptr;
  return list;
}

plist_record* plist_add_record(plist* list) {
  if (list == nullptr) return nullptr;
  plist_record* rec = static_cast<plist_record*>(xmalloc(sizeof(plist_record)));
  if (rec == nullptr) return nullptr;
  rec->prev = nullptr;
  rec->props = nullptr;
  // Records are pushed at the head, so next leads to older records and prev to newer ones.
  rec->next = list->records;
  if (list->records != nullptr) list->records->prev = rec;
  list->records = rec;
  return rec;
}

// A property holding a copy of name and the given value, linked to nothing
// yet; null for a null or empty name or exhausted memory.
static plist_prop* make_prop(const char* name, char* value) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  plist_prop* prop = static_cast<plist_prop*>(xmalloc(sizeof(plist_prop)));
  if (prop == nullptr) return nullptr;
  prop->name = xstrdup(name);
  // Lookups pass each name to strcmp, so a property without one must not reach a chain. The value
  // has not been stored yet and stays with the caller.
  if (prop->name == nullptr) {
    xmfree(prop);
    return nullptr;
  }
  prop->value = value;
  prop->next = nullptr;
  return prop;
}

plist_prop* plist_add_prop(plist_record* record, const char* name, char* value) {
  plist_prop* prop = make_prop(name, value);
  if (prop == nullptr) return nullptr;
  prop->next = record->props;
  record->props = prop;
  return prop;
}

plist_prop* plist_append(plist* list, plist_prop* last, const char* name, char* value) {
  if (list == nullptr) return nullptr;
  plist_prop* prop = make_prop(name, value);
  if (prop == nullptr) return nullptr;
  if (last == nullptr) {
    // Following the address of each link, rather than the property, lets one assignment serve both
    // an empty chain and a filled one.
    plist_prop** link = &list->props;
    while (*link != nullptr) link = &(*link)->next;
    *link = prop;
  } else {
    // The caller must pass the real tail: anything already linked after last would drop out of the
    // chain.
    last->next = prop;
  }
  return prop;
}

// Returning the field's address lets a caller tell a property with a null value from a missing
// one, and replace the value in place. Among equal names the first in the chain wins: the newest
// in a record, the earliest appended in the container.
static char** find_prop(plist_prop* p, const char* name) {
  for (; p != nullptr; p = p->next)
    if (std::strcmp(p->name, name) == 0) return &p->value;
  return nullptr;
}

char** plist_record_get(plist_record* record, const char* name) {
  if (record == nullptr || name == nullptr) return nullptr;
  return find_prop(record->props, name);
}

char** plist_get(plist* list, const char* name) {
  if (list == nullptr || name == nullptr) return nullptr;
  return find_prop(list->props, name);
}

static void free_props(plist_prop* p) {
  while (p != nullptr) {
    // Read before the release, since the property's memory is gone afterwards.
    plist_prop* next = p->next;
    if (p->name != nullptr) xmfree(p->name);
    if (p->value != nullptr) xmfree(p->value);
    xmfree(p);
    p = next;
  }
}

static void free_record(plist_record* rec) {
  free_props(rec->props);
  rec->props = nullptr;
  xmfree(rec);
}

plist* plist_clear(plist* list) {
  if (list == nullptr) return nullptr;
  plist_record* rec = list->records;
  while (rec != nullptr) {
    plist_record* next = rec->next;
    free_record(rec);
    rec = next;
  }
  // The list stays usable after clearing, and a later plist_free finds no released records.
  list->records = nullptr;
  return list;
}

void plist_drop_head(plist* list) {
  if (list == nullptr || list->records == nullptr) return;
  plist_record* rec = list->records;
  list->records = rec->next;
  // The new head must not keep a prev link to the record about to be released.
  if (rec->next != nullptr) rec->next->prev = nullptr;
  free_record(rec);
}

int plist_free_chain(plist* list) {
  if (list == nullptr) return -1;
  free_props(list->props);
  // Reset so that plist_free can still follow a separate call without releasing the chain twice.
  list->props = nullptr;
  return -1;
}

int plist_free(plist* list) {
  if (list == nullptr) return 0;
  plist_clear(list);
  plist_free_chain(list);
  if (list->name != nullptr) xmfree(list->name);
  // The container goes last because the steps before it read its fields.
  xmfree(list);
  return -1;
}
