// core page API
