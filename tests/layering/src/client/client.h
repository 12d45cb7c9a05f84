#pragma once

// The client, kept apart from the server in the test's order.
