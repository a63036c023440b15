// opener page API
