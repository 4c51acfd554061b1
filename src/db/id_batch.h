#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "util/context.h"
#include "util/error.h"

// Follow-up reads of a listing (tags, images, the listed resources themselves) run once per page
// instead of once per row: the page's ids go into one IN list, and the rows come back grouped by
// id in the order the database returned them.
namespace db::batch {

// The statement with its "{ids}" marker replaced by n "?" placeholders.
std::string WithIds(std::string_view sql, size_t n);

// Distinct ids, first occurrence kept.
std::vector<int64_t> Distinct(const std::vector<int64_t>& ids);

// Runs a statement carrying one "{ids}" marker over the distinct ids; an empty page runs nothing.
Result<Rows> QueryByIds(Executor& db, const Context& ctx, std::string_view sql, const std::vector<int64_t>& ids);

// Rows of (id, text) grouped by id; a NULL or unreadable text is skipped.
using TextsById = std::unordered_map<int64_t, std::vector<std::string>>;
TextsById GroupTexts(const Rows& rows);

// Rows whose first column is the id, by id (the first row wins).
std::unordered_map<int64_t, const Row*> IndexRows(const Rows& rows);

// The lists of at most one value that a "LIMIT 1" read per id would give: only the first row of
// each id counts, and a NULL or unreadable value there gives an empty list.
TextsById FirstTexts(const Rows& rows);

}  // namespace db::batch
