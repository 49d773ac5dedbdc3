/*
 * Turns the arguments of a new connection into its row, moving the texts and adding a random id.
 */
#include "connection/connection_record.h"

#include "record_args/record_args.h"
#include "util/ids.h"

namespace quorvel {

ConnectionRecord ConnectionRecord::from_insert(InsertConnection insert) {
    return {util::rand_str(10), std::move(insert.extension_id), std::move(insert.title),
            std::move(insert.prefix)};
}

}  // namespace quorvel
