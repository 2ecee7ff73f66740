#pragma once

// The fixed web addresses the program opens or asks, by their hosts. Each host is a setting
// of the build: a compile definition of the same name replaces the default, which is the
// service host.
#ifndef AMBRIN_SERVICE_HOST
#define AMBRIN_SERVICE_HOST "www.quenby.com"
#endif
#ifndef AMBRIN_SURGE_DOWNLOAD_URL
#define AMBRIN_SURGE_DOWNLOAD_URL "https://" AMBRIN_SERVICE_HOST "/downloads/surge-xt"
#endif
#ifndef AMBRIN_PODOLSKI_HOST
#define AMBRIN_PODOLSKI_HOST AMBRIN_SERVICE_HOST
#endif
#ifndef AMBRIN_BYOD_HOST
#define AMBRIN_BYOD_HOST AMBRIN_SERVICE_HOST
#endif

namespace ambrin {

// The news page of the service host.
inline constexpr const char* kNewsPageAddress = "https://" AMBRIN_SERVICE_HOST "/beta";
inline constexpr const char* kSurgeDownloadAddress = AMBRIN_SURGE_DOWNLOAD_URL;
inline constexpr const char* kPodolskiAddress = "https://" AMBRIN_PODOLSKI_HOST "/products/podolski";
inline constexpr const char* kBYODAddress = "https://" AMBRIN_BYOD_HOST "/products.html";

} // namespace ambrin
