#include "shell/ServerInformation.h"

std::string ServerInformationAddress(int dayOfMonth)
{
    return std::string("https://") + AMBRIN_SERVICE_HOST + "/services/serverinfo.txt?r=" + std::to_string(dayOfMonth);
}

int LocalDayOfMonth(std::time_t when)
{
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return 0;
    return local.tm_mday;
}
