// Property lists: a container of records, each with its own chain of
// name/value properties, plus the container's own flat chain of properties.
// Every name and value held in a plist is owned by it (xmalloc blocks).
#pragma once

struct plist_prop {
  char* name;          // owned copy, never empty
  plist_prop* next;    // following property
  char* value;         // owned xmalloc text, may be null
};

struct plist_record {
  plist_record* prev;  // the record added right after this one; null for the head
  plist_record* next;  // the record added right before this one; null for the last
  plist_prop* props;   // newest first
};

struct plist {
  char* name;            // owned copy; null when its copy could not be allocated
  plist_record* records; // newest first
  plist_prop* props;     // the container's own chain, in the order its builder appended
};

// New empty plist, or null when its own allocation fails.
plist* plist_new();

// New empty record, now the head of the list's records. Null when the plist
// is null or memory is exhausted; the list is then unchanged.
plist_record* plist_add_record(plist* list);

// New property at the head of the record's chain. The name is copied; the
// value (an xmalloc block or null) is taken over without copying, and only
// on success. Null for a null or empty name or exhausted memory; the record
// is then unchanged. The record must not be null.
plist_prop* plist_add_prop(plist_record* record, const char* name, char* value);

// New property at the end of the container's own chain, after `last`: the
// chain's last property as the caller knows it, or null to have the end found
// (a reader appending many properties passes the previous result and stays
// linear). The name is copied; the value is taken over as by plist_add_prop.
// Null for a null plist, a null or empty name or exhausted memory; the chain
// is then unchanged.
plist_prop* plist_append(plist* list, plist_prop* last, const char* name, char* value);

// Address of the value field of the first property named exactly `name` in
// the record's chain; null when the record or name is null or none matches.
char** plist_record_get(plist_record* record, const char* name);

// The same lookup over the container's own chain.
char** plist_get(plist* list, const char* name);

// Releases every record with its properties; the container's own chain is
// untouched. Returns the plist, or null when given null.
plist* plist_clear(plist* list);

// Releases the container's own chain with its names and values. Returns -1.
int plist_free_chain(plist* list);

// Releases the head record with all its properties, undoing the last
// plist_add_record; nothing happens for a null or empty plist.
void plist_drop_head(plist* list);

// plist_clear, plist_free_chain, then releases the name and the container.
// Returns -1, or 0 when given null.
int plist_free(plist* list);
