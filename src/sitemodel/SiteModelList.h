#pragma once

#include <memory>
#include <vector>

// An owning list of records. Each record lives in its own allocation, so appending to the list never moves
// a record: references that the model hands out stay valid until the record is cleared.
template <typename Record> using SiteModelList = std::vector<std::unique_ptr<Record>>;
