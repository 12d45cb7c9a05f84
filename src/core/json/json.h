#pragma once

// The process's one JSON value model: nlohmann's ordered_json, which keeps
// an object's members in the order they were added, so that replies, stored
// settings and the values scripts read keep the order they were written in.
// Every subsystem names it core::Json; headers that only pass values along
// include json_fwd.h.
//
// The value class and the machinery behind parse() and dump() are compiled
// once, in json_instances.cpp, rather than in every file that reads or
// writes JSON: the declarations below tell each including file that their
// code is there. The parser, its lexer and the serializer alone were several
// seconds of code generation in every file (and unity batch) that parsed or
// dumped, more than what the file itself asked for. The compiler still
// inlines the small members where it optimises. A new kind of parser input
// (a stream, an iterator range of another type) is instantiated where it is
// used until it is added to both lists.

#include <nlohmann/json.hpp>

#include <string>

#include "core/json/json_fwd.h"

extern template class nlohmann::basic_json<nlohmann::ordered_map>;
extern template class nlohmann::ordered_map<std::string, kov::core::Json>;
extern template class std::vector<kov::core::Json>;
extern template class nlohmann::detail::serializer<kov::core::Json>;
extern template class nlohmann::detail::json_sax_dom_parser<kov::core::Json>;
extern template class nlohmann::detail::json_sax_dom_callback_parser<kov::core::Json>;
// parse() of a const char*, a std::string_view and a std::string.
extern template class nlohmann::detail::lexer<
    kov::core::Json, nlohmann::detail::iterator_input_adapter<const char*>>;
extern template class nlohmann::detail::lexer<
    kov::core::Json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
extern template class nlohmann::detail::parser<
    kov::core::Json, nlohmann::detail::iterator_input_adapter<const char*>>;
extern template class nlohmann::detail::parser<
    kov::core::Json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
