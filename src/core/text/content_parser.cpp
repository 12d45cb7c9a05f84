/*
 * Keeps parser entries in registration order and searches them backwards, so later ones take
 * precedence.
 */
#include "core/text/content_parser.h"

#include <utility>

namespace kov::core {

void ContentParserRegistry::Register(CanParseFn can_parse, Factory create) {
  entries_.push_back({std::move(can_parse), std::move(create)});
}

std::unique_ptr<TContentParser> ContentParserRegistry::ParserFor(
    const platform::WebRequestContent& request) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->can_parse(request)) return it->create(request);
  }
  // The parser stores a reference to the request, which must outlive it.
  return std::make_unique<TContentParser>(request);
}

}  // namespace kov::core
