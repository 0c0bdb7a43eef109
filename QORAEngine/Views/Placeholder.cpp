// Keeps the views library non-empty until its first screen exists.
