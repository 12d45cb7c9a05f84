#pragma once

// Sort direction of an order-by entry. It lives here, below the SQL layer,
// because the XML readers of sort lists produce it.
namespace kov::core {

enum TSQLOrder { q3oAsc, q3oDesc };

}  // namespace kov::core
