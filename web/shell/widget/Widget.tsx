export function Widget() {
  return <section className="widget" data-testid="widget-root" />;
}
