#pragma once

#include <ctime>
#include <string>

// The service that the program asks once per start for its server information file.
#ifndef AMBRIN_SERVICE_HOST
#define AMBRIN_SERVICE_HOST "www.quenby.com"
#endif

// The address of the server information file without the day of the month: HTTPS on the
// service host, the path "services/serverinfo.txt" and the query "r=". A process-wide setting,
// taken from the environment variable below when that is set; tests point it at a loopback
// address.
inline constexpr const char* kServiceAddressVariable = "AMBRIN_SERVICE_ADDRESS";
std::string DefaultServiceAddressBase();
void SetServiceAddressBase(std::string base);
std::string ServiceAddressBase();

// The address of the server information file: the setting followed by the day of the month
// (1 to 31, 0 when unknown).
std::string ServerInformationAddress(int dayOfMonth);

// The day of the month of the time in local time; 0 when the local time cannot be had.
int LocalDayOfMonth(std::time_t when);
