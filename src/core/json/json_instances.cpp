// The one copy of the JSON value class and of its parser and serializer that
// every other file links to (the declarations in json.h).

#include "core/json/json.h"

template class nlohmann::basic_json<nlohmann::ordered_map>;
template class nlohmann::ordered_map<std::string, kov::core::Json>;
template class std::vector<kov::core::Json>;
template class nlohmann::detail::serializer<kov::core::Json>;
template class nlohmann::detail::json_sax_dom_parser<kov::core::Json>;
template class nlohmann::detail::json_sax_dom_callback_parser<kov::core::Json>;
template class nlohmann::detail::lexer<kov::core::Json,
                                       nlohmann::detail::iterator_input_adapter<const char*>>;
template class nlohmann::detail::lexer<
    kov::core::Json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
template class nlohmann::detail::parser<kov::core::Json,
                                        nlohmann::detail::iterator_input_adapter<const char*>>;
template class nlohmann::detail::parser<
    kov::core::Json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
