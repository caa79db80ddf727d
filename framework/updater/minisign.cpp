#include "framework/updater/minisign.hpp"
