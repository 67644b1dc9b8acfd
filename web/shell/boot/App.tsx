export function App() {
  return (
    <main className="app" data-testid="app-root">
      <h1>Quillora</h1>
    </main>
  );
}
