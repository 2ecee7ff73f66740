/*
 * Defines the one transport object that the whole program shares.
 */
#include "engine/TransportState.h"

SharedTransport publishedTransport;
