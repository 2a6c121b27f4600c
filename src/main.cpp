// orvanta: the program as app::run assembles it.
#include "app/app.h"

int main() { orvanta::app::run(); }
