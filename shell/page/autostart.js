// autostart page API
