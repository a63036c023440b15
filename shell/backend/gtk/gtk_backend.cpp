namespace shell::gtk {}
