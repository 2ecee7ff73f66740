/*
 * Defines the single program-wide transport record, which starts with default values.
 */
#include "engine/core/TransportState.h"

namespace ambrin {

SharedTransport publishedTransport;

} // namespace ambrin
