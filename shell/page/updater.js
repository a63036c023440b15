// updater page API
