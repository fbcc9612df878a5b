/*
 * Declares the banner and usage texts printed on the console.
 */
#pragma once

void printBanner();
void printUsage();
