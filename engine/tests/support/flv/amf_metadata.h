// The entries of an onMetaData script body (AMF0), as a test reads them back from a recording.
#pragma once

#include <map>
#include <string>

#include "support/stream/es_streams.h"

struct AmfMetadata {
    bool ok = false;                        // "onMetaData" and a whole ECMA array or object were read
    uint32_t declared_count = 0;            // the ECMA array's own count
    std::map<std::string, double> numbers;  // booleans as 0 and 1
    std::vector<std::string> order;         // entry names as they come
};

// Skips a leading "@setDataFrame" string if there is one.
AmfMetadata ReadAmfMetadata(const Bytes &body);
