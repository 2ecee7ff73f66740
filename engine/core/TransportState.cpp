#include "engine/core/TransportState.h"

SharedTransport publishedTransport;
