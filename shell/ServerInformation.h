#pragma once

#include "engine/api/WebAddresses.h"

#include <ctime>
#include <string>

// The service that the program asks once per start for its server information file is
// AMBRIN_SERVICE_HOST.

// The address of the server information file: HTTPS on the service host, the path
// "services/serverinfo.txt" and the query "r=" with the day of the month (1 to 31, 0 when
// unknown).
std::string ServerInformationAddress(int dayOfMonth);

// The day of the month of the time in local time; 0 when the local time cannot be had.
int LocalDayOfMonth(std::time_t when);
