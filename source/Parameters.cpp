#include "Parameters.h"

#include "Text.h"

void displayText(float value, char (&text)[kDisplayTextSize])
{
    writeTruncatedDecimal(value, text, kDisplayTextSize - 1);
}
