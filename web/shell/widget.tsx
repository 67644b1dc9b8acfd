import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './widget.css';

function Widget() {
  return <section className="widget" data-testid="widget-root" />;
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Widget />
    </StrictMode>,
  );
}
