/*
 * Constant-initialized lookup data that folds several spellings of a streaming service into one
 * code, so both NETFLIX and NFLX give NF; the codes themselves have no rows.
 */
#include "convert/generated/platforms.hpp"

namespace velnor::convert::generated {

// The header's extern declaration gives this constexpr array external linkage. A new row must
// raise kPlatformAliasCount too: an extra row does not compile, while a missing one leaves an
// empty pair at the end, out of order. Digits sort before letters, so CH4 precedes CHANNEL4.
constexpr std::array<std::pair<std::string_view, std::string_view>, kPlatformAliasCount>
    platformAliases{{
        {"4OD", "ALL4"},
        {"AMAZON", "AMZN"},
        {"AMZ", "AMZN"},
        {"APPLETV", "ATVP"},
        {"APPLETVPLUS", "ATVP"},
        {"ATV", "ATVP"},
        {"BAHAMUT", "BAHA"},
        {"BBCIPLAYER", "iP"},
        {"BGLOBAL", "B-GLOBAL"},
        {"BILIBILI", "BILI"},
        {"BILIBILIGLOBAL", "B-GLOBAL"},
        {"BSTATION", "B-GLOBAL"},
        {"CH4", "ALL4"},
        {"CHANNEL4", "ALL4"},
        {"CHANNEL5", "MY5"},
        {"CRAVE", "CRAV"},
        {"CRUNCHY", "CR"},
        {"CRUNCHYROLL", "CR"},
        {"DISNEY", "DSNP"},
        {"DISNEYPLUS", "DSNP"},
        {"DSNY", "DSNP"},
        {"FUNIDL", "FUNI"},
        {"FUNIMATION", "FUNI"},
        {"HBOMAX", "HMAX"},
        {"HIDI", "HIDIVE"},
        {"IPLAYER", "iP"},
        {"IT", "iTunes"},
        {"ITUNES", "iTunes"},
        {"ITV", "ITVX"},
        {"MOVIESANYWHERE", "MA"},
        {"NETFLIX", "NF"},
        {"NFLX", "NF"},
        {"NOWTV", "NOW"},
        {"PARAMOUNTPLUS", "PMTP"},
        {"PEACOCK", "PCOK"},
        {"PMNT", "PMTP"},
        {"SKYSHOWTIME", "SKST"},
        {"UNEXT", "U-NEXT"},
        {"YOUTUBE", "YT"},
        {"YTB", "YT"},
    }};

}  // namespace velnor::convert::generated
