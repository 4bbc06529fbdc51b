#pragma once

#include <QString>

// The machine's public IPv4 address, from the address echo service the user
// set up; nothing is asked of the network while none is set.
class PublicIP {
public:
    // The cached address, else a look-up. A null string when there is no
    // answer (nothing is cached then, so the next call tries again); an empty
    // string, cached for the rest of the process, when the answer holds no
    // IPv4 address.
    static QString getIPAddress();
    // Forgets the cached address.
    static void resetCachedAddress();
};
