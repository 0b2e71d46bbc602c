// Environment and diagnostics of the host.
#pragma once

// The value of an environment variable, or null when it is not set.
const char* QELGetEnv(const char* name);

// Non-zero while the host runs as a development build (then assertion reports abort the step loudly).
int QELDevelopmentStage(int reserved);

// Logs an abnormal end of an operation; the caller carries on.
void QELSysLogAbend(const char* text);
// Logs an error; the caller carries on.
void QELSysLogError(const char* text);
