// The shell's tests run against one program, started once on simulated units with every
// message box answered OK.
#pragma once

class CZantrelApp;

CZantrelApp& TestApp();
