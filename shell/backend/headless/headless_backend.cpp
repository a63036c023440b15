namespace shell::headless {}
