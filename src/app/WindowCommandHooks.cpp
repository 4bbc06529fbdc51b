/*
 * One shared set of hooks, built on the first call and kept until exit.
 */
#include "app/WindowCommandHooks.h"

WindowCommandHooks &WindowCommandHooks::hooks()
{
    static WindowCommandHooks hooks;
    return hooks;
}
